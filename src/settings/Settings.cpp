#include "settings/Settings.h"

#include <QStandardPaths>

namespace korvanet {
namespace {

// Where each value lives in setting.ini, spelled as it has always been written.
struct Key
{
    const char *section;
    const char *name;
};

constexpr Key Model{"Device", "Version"};
constexpr Key AudioDevice{"Device", "Audio"};
constexpr Key Quality{"Audio", "Quality"};
constexpr Key WebPort{"WebServer", "Port"};
constexpr Key StreamingPort{"Streaming", "Port"};
constexpr Key MaxConnection{"Streaming", "MaxConnection"};
constexpr Key User{"Auth", "User"};
constexpr Key Password{"Auth", "Pass"};
constexpr Key UpnpActive{"UPnP", "Active"};
constexpr Key UpnpRootDescUrl{"UPnP", "RootDescURL"};
constexpr Key RelayUrl{"Relay", "URL"};
constexpr Key RelayFormat{"Relay", "Format"};
constexpr Key RelayBitRate{"Relay", "BitRate"};
constexpr Key RelayName{"Relay", "Name"};
constexpr Key RelayDescription{"Relay", "Description"};
constexpr Key TlsActive{"TLS", "Active"};
constexpr Key TlsPort{"TLS", "Port"};
constexpr Key TlsCertificate{"TLS", "Certificate"};
constexpr Key TlsKey{"TLS", "Key"};
constexpr Key TlsTrustedProxy{"TLS", "TrustedProxy"};
constexpr Key Sleep{"Power", "Sleep"};
constexpr Key WakeUp{"Power", "WakeUp"};
constexpr Key DenySleep{"Power", "DenySleep"};
constexpr Key HibernOrSuspend{"Power", "HibernOrSuspend"};
constexpr Key PowerUserName{"Power", "UserName"};
constexpr Key ResumeBefore{"Resume", "Before"};
constexpr Key Location{"Files", "Location"};
constexpr Key PresetsInitialized{"Preset", "Initialize"};
constexpr Key CurrentStation{"Station", "Current"};
constexpr Key FirstStart{"Program", "Started"};
constexpr Key PlayerHidden{"Pos", "Hide"};
constexpr Key Mute{"Sound", "Mute"};
constexpr Key Internet{"Options", "Internet"};
constexpr Key ConvertFile{"Convert", "File"};
constexpr const char *PresetSection = "Preset";
constexpr const char *ProfilesSection = "Profiles";
constexpr const char *GlobalIpSection = "GlobalIP";
constexpr const char *MainWindowSection = "Pos_M";
constexpr const char *PlayerSection = "Pos_D";

const QString One = QStringLiteral("1");
const QString Zero = QStringLiteral("0");

QString stationSection(int index)
{
    // Built once: every control page reads all sixteen.
    static const QStringList sections = [] {
        QStringList names;
        for (int n = 1; n <= 16; ++n)
            names << QStringLiteral("Station-%1").arg(n);
        return names;
    }();
    return index >= 0 && index < sections.size() ? sections[index] : QStringLiteral("Station-%1").arg(index + 1);
}

QString read(const SettingsStore &store, Key key)
{
    return store.ReadSetting(QLatin1String(key.section), QLatin1String(key.name));
}

bool write(SettingsStore &store, Key key, const QString &value)
{
    return store.WriteSetting(QLatin1String(key.section), QLatin1String(key.name), value);
}

bool writeFlag(SettingsStore &store, Key key, bool on)
{
    return write(store, key, on ? One : Zero);
}

QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

QPoint readPosition(const SettingsStore &store, const char *section, QPoint designedTwips)
{
    return {positionCoordinate(read(store, {section, "Left"}), designedTwips.x()),
            positionCoordinate(read(store, {section, "Top"}), designedTwips.y())};
}

bool writePosition(SettingsStore &store, const char *section, QPoint twips)
{
    const bool top = write(store, {section, "Top"}, QString::number(float(twips.y())));
    return write(store, {section, "Left"}, QString::number(float(twips.x()))) && top;
}

} // namespace

int positionCoordinate(const QString &stored, int designedTwips)
{
    bool ok = false;
    const float value = stored.trimmed().toFloat(&ok);
    return ok && value > 0 ? int(value) : designedTwips;
}

QString SettingsReader::model() const { return read(m_reader, Model); }
QString SettingsReader::audioDevice() const { return read(m_reader, AudioDevice); }
QString SettingsReader::quality() const { return read(m_reader, Quality); }
QString SettingsReader::convertFile() const { return read(m_reader, ConvertFile); }
QString SettingsReader::webPort() const { return read(m_reader, WebPort); }
QString SettingsReader::streamingPort() const { return read(m_reader, StreamingPort); }
QString SettingsReader::webPortOrDefault() const { return orDefault(webPort(), DefaultWebPort); }
QString SettingsReader::streamingPortOrDefault() const { return orDefault(streamingPort(), DefaultStreamingPort); }
QString SettingsReader::maxConnection() const { return read(m_reader, MaxConnection); }
QString SettingsReader::user() const { return read(m_reader, User); }
QString SettingsReader::storedPassword() const { return read(m_reader, Password); }
QString SettingsReader::upnpActive() const { return read(m_reader, UpnpActive); }
QString SettingsReader::upnpRootDescUrl() const { return read(m_reader, UpnpRootDescUrl).trimmed(); }
SettingsReader::Tls SettingsReader::tls() const
{
    Tls tls;
    tls.active = read(m_reader, TlsActive).trimmed() == QLatin1String("1");
    tls.port = orDefault(read(m_reader, TlsPort).trimmed(), DefaultTlsPort);
    tls.certificate = read(m_reader, TlsCertificate).trimmed();
    tls.key = read(m_reader, TlsKey).trimmed();
    tls.trustedProxy = read(m_reader, TlsTrustedProxy).trimmed();
    return tls;
}

bool SettingsReader::tlsActiveChosen() const { return !read(m_reader, TlsActive).trimmed().isEmpty(); }

SettingsReader::Relay SettingsReader::relay() const
{
    Relay relay;
    relay.url = read(m_reader, RelayUrl).trimmed();
    relay.format = read(m_reader, RelayFormat).trimmed().toLower();
    if (relay.format.isEmpty())
        relay.format = QStringLiteral("mp3");
    bool ok = false;
    const int bitRate = read(m_reader, RelayBitRate).trimmed().toInt(&ok);
    if (ok && bitRate >= 8000 && bitRate <= 320000)
        relay.bitRate = bitRate;
    relay.name = read(m_reader, RelayName);
    relay.description = read(m_reader, RelayDescription);
    return relay;
}
bool SettingsReader::sleepAfterRecording() const { return read(m_reader, Sleep) == One; }
bool SettingsReader::wakeUpForRecording() const { return read(m_reader, WakeUp) == One; }
bool SettingsReader::denySleepWhileRecording() const
{
    const QString deny = read(m_reader, DenySleep);
    return deny == One || deny.isEmpty();
}
bool SettingsReader::suspendRatherThanHibernate() const
{
    return read(m_reader, HibernOrSuspend) == QLatin1String("Suspend");
}
QString SettingsReader::powerUserName() const { return read(m_reader, PowerUserName); }
QString SettingsReader::resumeBefore() const { return read(m_reader, ResumeBefore); }
QString SettingsReader::recordingLocation() const { return read(m_reader, Location); }
QString SettingsReader::recordingFolder() const
{
    const QString stored = recordingLocation();
    return stored.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : stored;
}
QString SettingsReader::presetFrequency(const QString &key) const
{
    return m_reader.ReadSetting(QLatin1String(PresetSection), key);
}
bool SettingsReader::presetsInitialized() const { return read(m_reader, PresetsInitialized) == One; }
QString SettingsReader::stationName(int index) const
{
    return m_reader.ReadSetting(stationSection(index), QStringLiteral("Name"));
}
QStringList SettingsReader::stationNames(int count) const
{
    const ProfileSnapshot file = m_reader.settingFile().snapshot();
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << file.read(stationSection(i), QStringLiteral("Name"));
    return names;
}
QString SettingsReader::currentStation() const { return read(m_reader, CurrentStation); }
bool SettingsReader::firstStartCompleted() const { return read(m_reader, FirstStart) == One; }
bool SettingsReader::profilesCopied(const QString &marker) const
{
    return !m_reader.ReadSetting(QLatin1String(ProfilesSection), marker).isEmpty();
}
QPoint SettingsReader::mainWindowPosition(QPoint designedTwips) const
{
    return readPosition(m_reader, MainWindowSection, designedTwips);
}
QPoint SettingsReader::playerPosition(QPoint designedTwips) const
{
    return readPosition(m_reader, PlayerSection, designedTwips);
}
bool SettingsReader::muted() const { return read(m_reader, Mute) == One; }
QString SettingsReader::internetOption() const { return read(m_reader, Internet); }
QString SettingsReader::globalIp(const char *key) const { return read(m_reader, {GlobalIpSection, key}).trimmed(); }

bool Settings::setModel(const QString &version) { return write(m_store, Model, version); }
bool Settings::setAudioDevice(const QString &name) { return write(m_store, AudioDevice, name); }
bool Settings::setQuality(const QString &quality) { return write(m_store, Quality, quality); }
bool Settings::setConvertFile(const QString &path) { return write(m_store, ConvertFile, path); }
bool Settings::setWebPort(const QString &port) { return write(m_store, WebPort, port); }
bool Settings::setStreamingPort(const QString &port) { return write(m_store, StreamingPort, port); }
bool Settings::setMaxConnection(const QString &count) { return write(m_store, MaxConnection, count); }
bool Settings::setUser(const QString &user) { return write(m_store, User, user); }
bool Settings::setStoredPassword(const QString &hashOrClear) { return write(m_store, Password, hashOrClear); }
bool Settings::setUpnpActive(bool active) { return writeFlag(m_store, UpnpActive, active); }
bool Settings::setTlsActive(bool active) { return writeFlag(m_store, TlsActive, active); }
bool Settings::setSleepAfterRecording(bool on) { return writeFlag(m_store, Sleep, on); }
bool Settings::setWakeUpForRecording(bool on) { return writeFlag(m_store, WakeUp, on); }
bool Settings::setDenySleepWhileRecording(bool on) { return writeFlag(m_store, DenySleep, on); }
bool Settings::setSuspendRatherThanHibernate(bool suspend)
{
    return write(m_store, HibernOrSuspend, suspend ? QStringLiteral("Suspend") : QStringLiteral("Hibern"));
}
bool Settings::setPowerUserName(const QString &user) { return write(m_store, PowerUserName, user); }
bool Settings::setRecordingLocation(const QString &folder) { return write(m_store, Location, folder); }
bool Settings::setPresetFrequency(const QString &key, const QString &frequency)
{
    return m_store.WriteSetting(QLatin1String(PresetSection), key, frequency);
}
bool Settings::markPresetsInitialized() { return write(m_store, PresetsInitialized, One); }
bool Settings::setStationName(int index, const QString &name)
{
    return m_store.WriteSetting(stationSection(index), QStringLiteral("Name"), name);
}
bool Settings::setCurrentStation(const QString &key) { return write(m_store, CurrentStation, key); }
bool Settings::markFirstStartCompleted() { return write(m_store, FirstStart, One); }
bool Settings::markProfilesCopied(const QString &marker)
{
    return m_store.WriteSetting(QLatin1String(ProfilesSection), marker, One);
}
bool Settings::setMainWindowPosition(QPoint twips) { return writePosition(m_store, MainWindowSection, twips); }
bool Settings::setPlayerPosition(QPoint twips) { return writePosition(m_store, PlayerSection, twips); }
bool Settings::setPlayerHidden(bool hidden) { return writeFlag(m_store, PlayerHidden, hidden); }
bool Settings::setMuted(bool muted) { return writeFlag(m_store, Mute, muted); }

} // namespace korvanet
