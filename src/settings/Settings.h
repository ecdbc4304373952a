#pragma once

#include "settings/SettingsStore.h"

#include <QPoint>
#include <QString>
#include <QStringList>

namespace korvanet {

// Every value of setting.ini, typed. Each key's spelling on disk is named once (in
// Settings.cpp) and its default here, beside its accessor. Values are read afresh at
// every call: the file may be edited by hand while the program runs. Main thread.
class SettingsReader
{
public:
    explicit SettingsReader(const SettingsStore &store) : m_reader(store) {}

    const SettingsStore &store() const { return m_reader; }

    // [Device] Version: the receiver model, "1", "2", "RM" or "" (not chosen yet).
    QString model() const;
    // [Device] Audio: the capture device's name as the list shows it.
    QString audioDevice() const;
    // [Audio] Quality: the quality list's entry.
    QString quality() const;

    // [WebServer] Port and [Streaming] Port as stored ("" before the first apply).
    QString webPort() const;
    QString streamingPort() const;
    // The ports the program's own player uses while none is stored yet.
    static inline const QString DefaultWebPort = QStringLiteral("3031");
    static inline const QString DefaultStreamingPort = QStringLiteral("3032");
    QString webPortOrDefault() const;
    QString streamingPortOrDefault() const;
    // [Streaming] MaxConnection
    QString maxConnection() const;

    // [Auth] User and Pass (Pass holds a salted hash, or a clear password set by hand).
    QString user() const;
    QString storedPassword() const;

    // [UPnP] Active: "1", "0" or "" (never chosen).
    QString upnpActive() const;
    // [UPnP] RootDescURL: the router's description URL, set by hand; empty: the
    // router is found by discovery.
    QString upnpRootDescUrl() const;

    // [TLS]: the HTTPS port beside the web port, set by hand.
    static inline const QString DefaultTlsPort = QStringLiteral("3443");
    struct Tls
    {
        // Active: "1" on. A new installation writes 1; one from before HTTPS, without
        // the key, stays as it was until its owner turns it on.
        bool active = false;
        QString port;         // Port, DefaultTlsPort while empty
        QString certificate;  // Certificate and Key: PEM files of the owner's; empty: the program's own
        QString key;
        QString trustedProxy; // TrustedProxy: the proxies whose forwarded headers are believed
    };
    Tls tls() const;
    // [TLS] Active holds a value.
    bool tlsActiveChosen() const;

    // [Relay]: the live stream pushed to an Icecast server, set by hand. URL empty: off.
    struct Relay
    {
        QString url;          // icecast://source:PASSWORD@host:8000/mount
        QString format;       // "mp3"
        int bitRate = 128000; // bits per second
        QString name;
        QString description;
    };
    Relay relay() const;

    // [Power] Sleep, WakeUp: "1" checked. DenySleep: checked while unset.
    bool sleepAfterRecording() const;
    bool wakeUpForRecording() const;
    bool denySleepWhileRecording() const;
    // [Power] HibernOrSuspend: true for "Suspend"; empty or any other value hibernates.
    bool suspendRatherThanHibernate() const;
    // [Power] UserName: the account named in the account dialog.
    QString powerUserName() const;
    // [Resume] Before: minutes between the wake-up and the reservation, as stored.
    QString resumeBefore() const;

    // [Files] Location as stored, and the folder it stands for: the user's
    // Documents folder while none is stored.
    QString recordingLocation() const;
    QString recordingFolder() const;

    // [Preset] AM1 … FM8 and its Initialize marker.
    QString presetFrequency(const QString &key) const;
    bool presetsInitialized() const;
    // [Station-1] … [Station-16] Name, by preset index 0 … 15.
    QString stationName(int index) const;
    // The names of presets 0 … count - 1 from one read of the file, for a page that shows them all.
    QStringList stationNames(int count) const;
    // [Station] Current: the preset key last tuned from a page ("AM1" … "FM8").
    QString currentStation() const;

    // [Program] Started: the first start was completed.
    bool firstStartCompleted() const;
    // [Profiles] <marker>: the profile files of one set were copied.
    bool profilesCopied(const QString &marker) const;

    // Window positions in twips ([Pos_M] the main window, [Pos_D] the player); a
    // stored coordinate counts only when greater than 0, else the designed one does.
    QPoint mainWindowPosition(QPoint designedTwips) const;
    QPoint playerPosition(QPoint designedTwips) const;
    // [Sound] Mute
    bool muted() const;

    // [Convert] File: the recording the MP3 converter is to convert.
    QString convertFile() const;

    // [Options] Internet: "1" lets pages be asked from outside the LAN.
    QString internetOption() const;
    // [GlobalIP] <key>: the address-echo service, trimmed.
    QString globalIp(const char *key) const;

private:
    const SettingsStore &m_reader;
};

// The same values with their writers. Writers return false when the file could
// not be written (the store logged why).
class Settings : public SettingsReader
{
public:
    explicit Settings(SettingsStore &store) : SettingsReader(store), m_store(store) {}

    SettingsStore &store() { return m_store; }
    using SettingsReader::store;

    bool setModel(const QString &version);
    bool setAudioDevice(const QString &name);
    bool setQuality(const QString &quality);
    bool setWebPort(const QString &port);
    bool setStreamingPort(const QString &port);
    bool setMaxConnection(const QString &count);
    bool setUser(const QString &user);
    bool setStoredPassword(const QString &hashOrClear);
    bool setUpnpActive(bool active);
    bool setTlsActive(bool active);
    bool setSleepAfterRecording(bool on);
    bool setWakeUpForRecording(bool on);
    bool setDenySleepWhileRecording(bool on);
    bool setSuspendRatherThanHibernate(bool suspend);
    bool setPowerUserName(const QString &user);
    bool setRecordingLocation(const QString &folder);
    bool setPresetFrequency(const QString &key, const QString &frequency);
    bool markPresetsInitialized();
    bool setStationName(int index, const QString &name);
    bool setCurrentStation(const QString &key);
    bool markFirstStartCompleted();
    bool markProfilesCopied(const QString &marker);
    bool setMainWindowPosition(QPoint twips);
    bool setPlayerPosition(QPoint twips);
    // [Pos] Hide: the player window was last left in the tray.
    bool setPlayerHidden(bool hidden);
    bool setMuted(bool muted);
    bool setConvertFile(const QString &path);

private:
    SettingsStore &m_store;
};

// Twips per pixel: window positions are stored in twips.
inline constexpr int TwipsPerPixel = 15;

// A stored position coordinate replaces the designed one only when its number is
// greater than 0; "0", negative and non-numeric values keep the designed one.
int positionCoordinate(const QString &stored, int designedTwips);

} // namespace korvanet
