/*
 * Supplies the encoder qualities shipped with the program and reads and writes profile files.
 * shipped() holds one fixed table: its names become QualityList(), and only its wmav2 entries are
 * the built-ins that LoadProfileCollection() appends after the *.prx files it parses from the
 * profile folder. CopyEncoderProfiles() copies *.prx files from a source folder into that folder
 * once per marker recorded in the settings, and never overwrites a file already there.
 */
#include "encoder/QualityProfiles.h"

#include "base/Log.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>

namespace korvanet {
namespace {

// The codec strings stored in each profile; BuiltInProfiles() picks entries by comparing against
// Wma.
const QString Wma = QStringLiteral("wmav2");
const QString Mp3 = QStringLiteral("libmp3lame");

// Bit rate as the name says; the Windows Media Audio qualities at the rates their
// names suggest (CD quality and above at 44.1 kHz), the MP3 qualities as named.
const QList<EncoderProfile> &shipped()
{
    // Fields in order: name, codec, bit rate in bits per second, sample rate in hertz, channels.
    // Order matters, since DefaultQualityIndex indexes QualityList(), which is built in this
    // order.
    static const QList<EncoderProfile> profiles = {
        {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (Mono, 28.8 Kbps)"), Wma, 28800, 22050, 1},
        {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (FM Radio Stereo, 28.8 Kbps)"), Wma, 28800, 22050, 2},
        {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (32 Kbps)"), Wma, 32000, 32000, 2},
        {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (Near CD quality, 48 Kbps)"), Wma, 48000, 44100, 2},
        {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)"), Wma, 64000, 44100, 2},
        {QStringLiteral("Windows Media Audio 8 for ISDN (Better than CD quality, 96 Kbps)"), Wma, 96000, 44100, 2},
        {QStringLiteral("Windows Media Audio 8 for ISDN (Better than CD quality, 128 Kbps)"), Wma, 128000, 44100, 2},
        {QStringLiteral("Windows Media Audio 9 (128kbps)"), Wma, 128000, 44100, 2},
        {QStringLiteral("Windows Media Audio 9 (192kbps)"), Wma, 192000, 44100, 2},
        {QStringLiteral("Windows Media Audio 9 (32kbps)"), Wma, 32000, 32000, 2},
        {QStringLiteral("Windows Media Audio 9 (64kbps)"), Wma, 64000, 44100, 2},
        {QStringLiteral("Windows Media Audio 9 (96kbps)"), Wma, 96000, 44100, 2},
        {QStringLiteral("MP3 32Kbps (22,050Hz Stereo)"), Mp3, 32000, 22050, 2},
        {QStringLiteral("MP3 56Kbps (22,050Hz Stereo)"), Mp3, 56000, 22050, 2},
        {QStringLiteral("MP3 64Kbps (22,050Hz Stereo)"), Mp3, 64000, 22050, 2},
        {QStringLiteral("MP3 96Kbps (44,100Hz Stereo)"), Mp3, 96000, 44100, 2},
        {QStringLiteral("MP3 128Kbps (44,100Hz Stereo)"), Mp3, 128000, 44100, 2},
        {QStringLiteral("MP3 160Kbps (44,100Hz Stereo)"), Mp3, 160000, 44100, 2},
        {QStringLiteral("MP3 192Kbps (44,100Hz Stereo)"), Mp3, 192000, 44100, 2},
        {QStringLiteral("MP3 224Kbps (44,100Hz Stereo)"), Mp3, 224000, 44100, 2},
        {QStringLiteral("MP3 256Kbps (44,100Hz Stereo)"), Mp3, 256000, 44100, 2},
    };
    return profiles;
}

// The marker is recorded even if the source folder is missing or some copies failed, so each
// marker's copy runs at most once.
void copyOnce(SettingsStore &store, const QString &marker, const QString &sourceFolder,
              const QString &profileFolder)
{
    Settings settings(store);
    if (settings.profilesCopied(marker))
        return;
    CopyProfileFiles(sourceFolder, profileFolder);
    settings.markProfilesCopied(marker);
}

} // namespace

const QStringList &QualityList()
{
    // Built on first call and kept for the program's life, so callers may hold the returned
    // reference.
    static const QStringList names = [] {
        QStringList list;
        for (const EncoderProfile &p : shipped())
            list << p.Name;
        return list;
    }();
    return names;
}

QString DefaultQualityName()
{
    // at() requires DefaultQualityIndex to be below the table's 21 entries.
    return QualityList().at(DefaultQualityIndex);
}

bool IsMp3Quality(const QString &quality)
{
    // Judged by the name alone: any name containing "MP3", a loaded profile's included, counts.
    return quality.contains(QLatin1String("MP3"));
}

bool IsLowMp3BitRate(const QString &quality)
{
    // The space and capital K matter: among the shipped names only the MP3 32 and 56 Kbps ones
    // match, since "(32 Kbps)" has a space before Kbps and "(32kbps)" a lowercase k.
    return quality.contains(QLatin1String(" 56Kbps")) || quality.contains(QLatin1String(" 32Kbps"));
}

QList<EncoderProfile> ShippedProfiles()
{
    return shipped();
}

QList<EncoderProfile> BuiltInProfiles()
{
    // Only the 12 wmav2 entries; the MP3 ones are left out.
    QList<EncoderProfile> list;
    for (const EncoderProfile &p : shipped())
        if (p.codec == Wma)
            list << p;
    return list;
}

std::optional<EncoderProfile> ParseProfileFile(const QByteArray &text)
{
    EncoderProfile profile;
    // Splits on '\n' and trims, so CRLF files read the same; a key given twice keeps its last
    // value, and unknown keys are ignored.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Split at the first '=', so a value may itself contain '='.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "name")
            profile.Name = value;
        else if (key == "codec")
            profile.codec = value;
        else if (key == "bitrate")
            profile.bitRate = value.toInt();
        else if (key == "samplerate")
            profile.sampleRate = value.toInt();
        else if (key == "channels")
            profile.channels = value.toInt();
    }
    // toInt() gives 0 for text that is not a number, so "BitRate=abc" makes the whole file
    // rejected; channels must be 1 or 2.
    if (profile.Name.isEmpty() || profile.codec.isEmpty() || profile.bitRate <= 0
        || profile.sampleRate <= 0 || (profile.channels != 1 && profile.channels != 2))
        return std::nullopt;
    return profile;
}

// Keys are written capitalised; ParseProfileFile() lowercases keys, so the output reads back.
QByteArray FormatProfileFile(const EncoderProfile &p)
{
    // Put together piece by piece: a "%1" in a name must stay text, not become a place
    // for the next arg().
    return "# Korvanet encoder profile\nName=" + p.Name.toUtf8() + "\nCodec=" + p.codec.toUtf8()
        + "\nBitRate=" + QByteArray::number(p.bitRate) + "\nSampleRate=" + QByteArray::number(p.sampleRate)
        + "\nChannels=" + QByteArray::number(p.channels) + "\n";
}

QList<EncoderProfile> LoadProfileCollection(const QString &profileFolder)
{
    QList<EncoderProfile> list;
    const QDir dir(profileFolder);
    // Files in name order, each read up to 64 KiB. An unopenable file is skipped silently and an
    // invalid one is logged; names are not compared, so a file may repeat a built-in.
    for (const QString &name : dir.entryList({QStringLiteral("*.prx")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto profile = ParseProfileFile(file.read(64 * 1024)))
            list << *profile;
        else
            qCWarning(lcEncoder).noquote() << "profile file" << file.fileName()
                                           << "is not a valid profile; it is ignored";
    }
    list << BuiltInProfiles();
    return list;
}

QString EncoderProfileFolder(const SettingsStore &settings)
{
    return settings.pathOf(QStringLiteral("profiles"));
}

void CopyProfileFiles(const QString &sourceFolder, const QString &profileFolder)
{
    const QDir source(sourceFolder);
    // A missing source changes nothing, and the profile folder is not created either.
    if (!source.exists())
        return;
    QDir().mkpath(profileFolder);
    const QDir target(profileFolder);
    for (const QString &name : source.entryList({QStringLiteral("*.prx")}, QDir::Files, QDir::Name)) {
        const QString to = target.filePath(name);
        // Existing files are kept, so a profile changed in the profile folder is never replaced.
        if (QFile::exists(to))
            continue;
        if (!QFile::copy(source.filePath(name), to))
            qCWarning(lcEncoder).noquote() << "cannot copy profile" << name << "to" << profileFolder;
    }
}

void CopyEncoderProfiles(SettingsStore &settings, const QString &sourceFolder,
                         const QString &profileFolder)
{
    // Two markers, each run once: a later run under "CopyMP3" copies only files not already
    // present.
    copyOnce(settings, QStringLiteral("Copy"), sourceFolder, profileFolder);
    copyOnce(settings, QStringLiteral("CopyMP3"), sourceFolder, profileFolder);
}

void CopyEncoderProfiles(SettingsStore &settings, const QString &sourceFolder)
{
    // Uses the profiles path from the settings store as the target.
    CopyEncoderProfiles(settings, sourceFolder, EncoderProfileFolder(settings));
}

} // namespace korvanet
