/*
 * Checks the fixed list of 21 quality names, how a name is classified as MP3 and as a low MP3 bit
 * rate, and that the profile files shipped in the source tree's resources/profiles folder match
 * the built-in ShippedProfiles. Loading from an empty folder yields only the 12 Windows Media
 * profiles, so the MP3 ones come from files alone. CopyEncoderProfiles is run against a settings
 * home: it fills the profiles folder without overwriting and records markers that stop later
 * copies. Profile files must survive a format and parse round trip whatever their name holds.
 */
#include "encoder/QualityProfiles.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// The folder is fixed at build time from KORVANET_SOURCE_DIR, so these tests read the files
// checked into the tree.
QString shippedFolder()
{
    return QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles");
}

} // namespace

// Indices 0 to 11 are the Windows Media names and 12 to 20 the nine MP3 ones, which is why the
// empty-folder test below finds 12 profiles.
TEST(QualityProfiles, ListHas21NamesAndTheDefaultAt4)
{
    ASSERT_EQ(QualityList().size(), 21);
    EXPECT_EQ(DefaultQualityIndex, 4);
    EXPECT_EQ(DefaultQualityName(), QStringLiteral("Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)"));
    EXPECT_EQ(QualityList().at(12), QStringLiteral("MP3 32Kbps (22,050Hz Stereo)"));
    EXPECT_EQ(QualityList().at(20), QStringLiteral("MP3 256Kbps (44,100Hz Stereo)"));
}

// The match is case-sensitive: "mp3" does not count as MP3. Only 32 and 56 Kbps count as low; 64
// and above do not.
TEST(QualityProfiles, ClassifiesNamesBySubstring)
{
    EXPECT_TRUE(IsMp3Quality(QStringLiteral("MP3 56Kbps (22,050Hz Stereo)")));
    EXPECT_FALSE(IsMp3Quality(QStringLiteral("mp3 56Kbps")));
    EXPECT_FALSE(IsMp3Quality(QStringLiteral("Windows Media Audio 9 (32kbps)")));
    EXPECT_TRUE(IsLowMp3BitRate(QStringLiteral("MP3 56Kbps (22,050Hz Stereo)")));
    EXPECT_TRUE(IsLowMp3BitRate(QStringLiteral("MP3 32Kbps (22,050Hz Stereo)")));
    EXPECT_FALSE(IsLowMp3BitRate(QStringLiteral("MP3 64Kbps (22,050Hz Stereo)")));
    EXPECT_FALSE(IsLowMp3BitRate(QStringLiteral("MP3 256Kbps (44,100Hz Stereo)")));
    EXPECT_FALSE(IsLowMp3BitRate(QStringLiteral("MP3_56Kbps"))); // the blank belongs to the test
}

// Every built-in profile must be found by name in the folder with the same codec, bit rate, sample
// rate and channels, and its codec is libmp3lame exactly when its name classifies as MP3.
TEST(QualityProfiles, ShippedFilesDescribeEveryQuality)
{
    const QList<EncoderProfile> collection = LoadProfileCollection(shippedFolder());
    for (const EncoderProfile &expected : ShippedProfiles()) {
        auto it = std::find_if(collection.begin(), collection.end(),
                               [&](const EncoderProfile &p) { return p.Name == expected.Name; });
        ASSERT_NE(it, collection.end()) << expected.Name.toStdString();
        EXPECT_EQ(it->codec, expected.codec);
        EXPECT_EQ(it->bitRate, expected.bitRate);
        EXPECT_EQ(it->sampleRate, expected.sampleRate);
        EXPECT_EQ(it->channels, expected.channels);
        EXPECT_EQ(it->codec == QLatin1String("libmp3lame"), IsMp3Quality(expected.Name));
    }
    // One file per quality: 21 .prx files, no more.
    EXPECT_EQ(QDir(shippedFolder()).entryList({QStringLiteral("*.prx")}).size(), 21);
}

TEST(QualityProfiles, WithoutFilesOnlyTheWindowsMediaProfilesExist)
{
    QTemporaryDir empty;
    const QList<EncoderProfile> collection = LoadProfileCollection(empty.path());
    EXPECT_EQ(collection.size(), 12);
    for (const EncoderProfile &p : collection)
        EXPECT_FALSE(IsMp3Quality(p.Name));
}

// The target is the "profiles" folder under the settings home. A file already there is kept as
// edited, the other 20 are added, and both the Copy and CopyMP3 markers end up "1".
TEST(QualityProfiles, CopyRunsOncePerMarkerAndNeverOverwrites)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    const QString target = EncoderProfileFolder(settings);
    EXPECT_EQ(target, QDir(home.path()).filePath(QStringLiteral("profiles")));
    QDir().mkpath(target);
    test::writeFile(target + QStringLiteral("/mp3-128k.prx"), "edited");

    CopyEncoderProfiles(settings, shippedFolder());
    EXPECT_EQ(QDir(target).entryList({QStringLiteral("*.prx")}).size(), 21);
    EXPECT_EQ(test::readFile(target + QStringLiteral("/mp3-128k.prx")), QByteArray("edited"));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Profiles"), QStringLiteral("Copy")), QStringLiteral("1"));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Profiles"), QStringLiteral("CopyMP3")), QStringLiteral("1"));

    // With both markers set, a removed file is not brought back.
    QFile::remove(target + QStringLiteral("/mp3-32k.prx"));
    CopyEncoderProfiles(settings, shippedFolder());
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/mp3-32k.prx")));
}

// The codec "libmp3lame%2" and names such as "%5%" check that formatting copies text as it stands
// instead of substituting placeholders.
TEST(QualityProfiles, ParsesAndFormatsProfileFiles)
{
    // A name from a profile file may hold anything, "%1" included.
    for (const QString &name : {QStringLiteral("MP3 64Kbps (22,050Hz Stereo)"), QStringLiteral("MP3 %1 and %3"),
                                QStringLiteral("%5%")}) {
        const EncoderProfile p{name, QStringLiteral("libmp3lame%2"), 64000, 22050, 2};
        const auto parsed = ParseProfileFile(FormatProfileFile(p));
        ASSERT_TRUE(parsed) << name.toStdString();
        EXPECT_EQ(parsed->Name, p.Name);
        EXPECT_EQ(parsed->codec, p.codec);
        EXPECT_EQ(parsed->bitRate, 64000);
        EXPECT_EQ(parsed->sampleRate, 22050);
        EXPECT_EQ(parsed->channels, 2);
    }
    // A bit rate of 0 makes the file unreadable, so the parse yields nothing.
    EXPECT_FALSE(ParseProfileFile("Name=x\nCodec=wmav2\nBitRate=0\n"));
}
