#pragma once

#include "encoder/CaptureOpener.h"
#include "encoder/QualityProfiles.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QMap>

class QTcpSocket;

#include <functional>
#include <memory>
#include <variant>
#include <optional>

namespace korvanet {

class SettingsStore;
class EncoderImpl;
class StoppedWorkers;
class LiveStreamServer;
class Mp3Listeners;
class RelayInlet;

// The descriptive fields of the stream and the archive (ASF content description).
struct EncoderDisplayInfo
{
    QString Title;
    QString Author;
    QString Copyright;
    QString Description;
    QString Rating;
};

enum class SourceType { Audio = 1 };
enum class BroadcastProtocol { Http = 1 };

// The encoder's audio source: "Device://" followed by a device name.
class AudioSource
{
public:
    void SetInput(const QString &url, const QString &scheme = {}, const QString &streamName = {});
    const QString &deviceName() const { return m_device; }

private:
    QString m_device;
};

class SourceGroup
{
public:
    explicit SourceGroup(QString name) : m_name(std::move(name)) {}
    const QString &Name() const { return m_name; }
    AudioSource &AddSource(SourceType type);
    AudioSource *audioSource() const { return m_audio.get(); }
    void SetProfile(const EncoderProfile &profile) { m_profile = profile; }
    const std::optional<EncoderProfile> &Profile() const { return m_profile; }

private:
    QString m_name;
    std::unique_ptr<AudioSource> m_audio;
    std::optional<EncoderProfile> m_profile;
};

class EncoderSourceGroupCollection
{
public:
    SourceGroup &Add(const QString &name);
    int Count() const { return int(m_groups.size()); }
    SourceGroup &Item(int index) const { return *m_groups.at(index); }

private:
    std::vector<std::unique_ptr<SourceGroup>> m_groups;
};

// HTTP is the only protocol, so the port is the same whichever one is named.
class EncoderBroadcast
{
public:
    void SetPortNumber(BroadcastProtocol, int port) { m_port = port; }
    int PortNumber(BroadcastProtocol = BroadcastProtocol::Http) const { return m_port; }

private:
    int m_port = 0;
};

class EncoderOutputFile
{
public:
    QString LocalFileName;
};

// One encoding run's encoder: configured, started, stopped and released. Lives on
// the main thread, which also serves the live stream; listing and opening the
// capture device, capture, encoding and muxing run on a worker thread of its own,
// so a start never makes the main thread wait for the sound server.
// One encoding run as plain values. The objects above keep the shape the encoding
// run's callers were written for; Start() reads them into this and runs from it.
struct EncoderRun
{
    QString deviceName;
    EncoderProfile profile;
    QMap<QByteArray, QString> metadata; // ASF content description
    quint16 port = 0;
    QString archivePath; // empty: no archive
};

class Encoder : public QObject
{
    Q_OBJECT
public:
    // `stoppedWorkers` takes workers stopped while they open a device; empty: the
    // encoder holds its own.
    Encoder(QList<EncoderProfile> profiles, int maxClients, CaptureOpener openCapture = {},
            QObject *parent = nullptr, std::shared_ptr<StoppedWorkers> stoppedWorkers = {});
    ~Encoder() override;

    EncoderSourceGroupCollection &SourceGroupCollection() { return m_groups; }
    const QList<EncoderProfile> &ProfileCollection() const { return m_profiles; }
    EncoderDisplayInfo &DisplayInfo() { return m_displayInfo; }
    EncoderOutputFile &File() { return m_file; }
    EncoderBroadcast &Broadcast() { return m_broadcast; }
    // The archive switch: with it the run writes File().LocalFileName while it broadcasts.
    void SetArchiving(bool on) { m_archiving = on; }

    // Main thread. Listens on the broadcast port and hands the worker the device of
    // the first source group's audio source, its profile and the archive file to
    // open. The outcome comes later, never during this call: `started`, or
    // `startFailed` with a reason for the log once nothing stays open.
    void Start();
    // The run the objects above describe, or the reason they describe none.
    std::variant<EncoderRun, QString> describeRun() const;
    void start(const EncoderRun &run);
    // Stops capture and serving; on return the port is free and the archive complete.
    // A start still opening the device is abandoned (its outcome never comes).
    void Stop();
    // From Start until Stop or a failed start.
    bool IsRunning() const { return m_impl != nullptr; }
    // Listeners now connected, on the streaming port and to the browser stream;
    // 0 when the encoder does not run.
    int ClientCount() const;
    // Main thread: a connection asking for the browser's MP3 stream, its request
    // read and allowed. Served while the encoder runs, once its capture device is
    // open; 503 with the reason, told to `onRefused` too, past the connection limit,
    // when the encoder does not run or when the device does not open.
    void addMp3Listener(QTcpSocket *socket, std::function<void(const QString &reason)> onRefused = {});
    int MaxClients() const { return m_maxClients; }
    // Before Start: a relay that takes every MP3 frame (so the MP3 encode runs for it
    // too, at `bitRate`), or with `ogg` every frame of an Opus encode of its own at
    // `bitRate`. Empty: none.
    void setRelay(std::shared_ptr<RelayInlet> inlet, int bitRate, bool ogg);

Q_SIGNALS:
    void started();
    void startFailed(const QString &reason);
    // The device stopped giving audio; the run has stopped and the archive is complete.
    void failed(const QString &reason);
    void clientCountChanged(int count);

private:
    void failLater(const QString &reason);
    bool relayTakesMp3() const;
    EncoderRun m_run; // the one running or starting
    void onOpened(quint64 attempt, OpenFailure failure, const QString &error);
    void onWorkerEnded(const QString &reason);

    QList<EncoderProfile> m_profiles;
    int m_maxClients;
    CaptureOpener m_openCapture;
    std::shared_ptr<StoppedWorkers> m_stoppedWorkers;
    EncoderSourceGroupCollection m_groups;
    EncoderDisplayInfo m_displayInfo;
    EncoderOutputFile m_file;
    EncoderBroadcast m_broadcast;
    bool m_archiving = false;
    quint64 m_attempt = 0; // a stale open report of an abandoned start is dropped
    std::unique_ptr<EncoderImpl> m_impl;
    std::unique_ptr<LiveStreamServer> m_server;
    std::unique_ptr<Mp3Listeners> m_mp3Listeners;
    std::shared_ptr<RelayInlet> m_relay;
    int m_mp3BitRate = 128000;
    bool m_relayOgg = false;
};

// What the program asks of the encoder outside a run, and the factory of encoders.
// Main thread.
class EncoderComponent
{
public:
    static inline const QString MaxClientConnectionsKey =
        QStringLiteral("Software\\Microsoft\\Windows Media Tools\\Encoder\\MaxClientConnections");
    // The encoder's own default when nothing is configured.
    static constexpr int DefaultMaxClientConnections = 5;

    // `openCapture` is the seam where tests hold a device's open; empty: the real one.
    // From the first one on, FFmpeg's own log goes to the program's log.
    explicit EncoderComponent(const SettingsStore &settings, CaptureOpener openCapture = {});

    // Presence test: the libraries offer the WMA encoder and the ASF muxer.
    static bool IsPresent();
    // "Default_Audio_Device" first; names as SetInput accepts them. Asks the sound
    // server and waits for it: for tools, never on a thread that serves anyone.
    QStringList AudioDeviceList() const;
    // The same list asked on a worker, so a sound server that does not answer holds
    // nobody up: `done` runs later on the main thread with the list, unless `context`
    // is gone by then. A listing still waiting at the program's end is joined then.
    void listAudioDevicesLater(QObject *context, std::function<void(const QStringList &)> done) const;
    QString ProfileFolder() const;
    // The limit as the settings panel keeps it in the emulated registry; the default
    // when the value is missing or not a number from 1 up.
    int MaxClientConnections() const;
    std::unique_ptr<Encoder> CreateEncoder(QObject *parent = nullptr) const;

private:
    const SettingsStore &m_settings;
    CaptureOpener m_openCapture;
    // Outlives every encoder made here: the program's end joins what is left.
    std::shared_ptr<StoppedWorkers> m_stoppedWorkers;
};

} // namespace korvanet
