#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace korvanet {

class SettingsStore;

// The five descriptive texts of a stream; they go into the stream's and the
// archive's metadata.
struct DisplayInfo
{
    QString title;
    QString author;
    QString copyright;
    QString description;
    QString rating;
};

// A quality profile as the profile collection lists it.
struct EncoderProfile
{
    QString Name;
    QString codec;     // "wmav2" or "libmp3lame"
    int bitRate = 0;   // bits per second
    int sampleRate = 0;
    int channels = 0;
};

// The encoder's audio source: "Device://" followed by a device name.
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    virtual void SetInput(const QString &url, const QString &scheme = {},
                          const QString &initData = {}) = 0;
};

class SourceGroup
{
public:
    virtual ~SourceGroup() = default;
    virtual AudioSource &AddAudioSource() = 0;
    virtual void SetProfile(const EncoderProfile &profile) = 0;
};

// One encoding run: created, configured, started, stopped and released. Lives on
// the main thread; the capture, encoding and muxing run on a worker thread of its
// own, and the live stream is served by it on the broadcast port.
class Encoder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Encoder() override = default;

    virtual SourceGroup &AddSourceGroup(const QString &name) = 0;
    virtual QList<EncoderProfile> ProfileCollection() const = 0;
    virtual void SetDisplayInfo(const DisplayInfo &info) = 0;
    // Protocol HTTP: the stream is served under any path of this port.
    virtual void SetBroadcastPort(quint16 port) = 0;
    virtual void SetLocalFileName(const QString &path) = 0;
    virtual void SetArchiving(bool on) = 0;
    // False, with a reason for the log, when the capture device cannot be opened.
    virtual bool Start(QString *error) = 0;
    // Stops capture and serving; the port is free and the archive complete on return.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // Listeners now connected.
    virtual int ClientCount() const = 0;

Q_SIGNALS:
    // The run ended on its own (the device went away); the archive so far is complete.
    void failed(const QString &reason);
};

// What the program asks of the component outside a run.
class EncoderComponent
{
public:
    virtual ~EncoderComponent() = default;
    // False when the libraries lack what every run needs.
    virtual bool IsPresent() const = 0;
    virtual QStringList AudioDeviceList() const = 0;
    virtual QString ProfileFolder() const = 0;
    // Connection limit, kept where the program's settings panel writes it.
    virtual std::unique_ptr<Encoder> CreateEncoder() const = 0;
};

} // namespace korvanet
