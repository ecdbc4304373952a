#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvanet {

class SettingsStore;

// A quality profile as the profile collection lists it.
struct EncoderProfile
{
    QString Name;
    QString codec;      // "wmav2" or "libmp3lame"
    int bitRate = 0;    // bits per second
    int sampleRate = 0; // Hz
    int channels = 0;   // 1 or 2
};

// The 21 quality names in the order the settings panel offers them.
const QStringList &QualityList();
inline constexpr int DefaultQualityIndex = 4;
QString DefaultQualityName();

// Classification by case-sensitive substring tests.
bool IsMp3Quality(const QString &quality);
bool IsLowMp3BitRate(const QString &quality);

// The profiles the component knows without any file: the Windows Media Audio
// qualities. MP3 qualities come only from profile files.
QList<EncoderProfile> BuiltInProfiles();
// Every profile, by quality name, as the shipped profile files describe it.
QList<EncoderProfile> ShippedProfiles();

// A profile file: "Key=Value" lines (Name, Codec, BitRate, SampleRate, Channels);
// blank lines and lines beginning with "#" are ignored.
std::optional<EncoderProfile> ParseProfileFile(const QByteArray &text);
QByteArray FormatProfileFile(const EncoderProfile &profile);

// The profile collection of a profile folder: every readable "*.prx" file there
// (in name order), then the built-in profiles.
QList<EncoderProfile> LoadProfileCollection(const QString &profileFolder);

// The encoder's profile folder: "profiles" below the program folder.
QString EncoderProfileFolder(const SettingsStore &settings);

// Copies every "*.prx" file of sourceFolder that profileFolder does not have yet
// (existing files are never overwritten); creates profileFolder when missing.
void CopyProfileFiles(const QString &sourceFolder, const QString &profileFolder);

// Start-up step: the copy runs once for `Profiles`/`Copy` and once for
// `Profiles`/`CopyMP3`, each only while its marker is empty; then the marker is "1".
void CopyEncoderProfiles(SettingsStore &settings, const QString &sourceFolder,
                         const QString &profileFolder);
void CopyEncoderProfiles(SettingsStore &settings, const QString &sourceFolder);

} // namespace korvanet
