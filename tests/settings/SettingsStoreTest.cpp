#include "TestSupport.h"

#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/ShiftJis.h"

#include <QFile>
#include <QPoint>
#include <functional>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace korvanet;
using korvanet::test::readFile;
using korvanet::test::writeFile;

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    SettingsStore store{dir.path()};
    QString settingPath() const { return dir.filePath(QStringLiteral("setting.ini")); }
};

TEST_F(SettingsStoreTest, MissingFileReadsEmptyAndCreatesNothing)
{
    EXPECT_EQ(store.ReadSetting("WebServer", "Port"), QString());
    EXPECT_EQ(store.ReadRecorded("a.wma", "Start"), QString());
    EXPECT_TRUE(store.DeleteRecordedSection("a.wma"));
    EXPECT_FALSE(QFile::exists(settingPath()));
    EXPECT_FALSE(QFile::exists(dir.filePath("recorded.ini")));
}

TEST_F(SettingsStoreTest, FirstWriteCreatesOwnerOnlyFileWithSectionInCrLf)
{
    store.WriteSetting("WebServer", "Port", "3031");
    EXPECT_EQ(readFile(settingPath()), QByteArray("[WebServer]\r\nPort=3031\r\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(settingPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, SectionsAndKeysMatchWithoutCase)
{
    store.WriteSetting("WebServer", "Port", "3031");
    EXPECT_EQ(store.ReadSetting("Webserver", "Port"), "3031");
    EXPECT_EQ(store.ReadSetting("WEBSERVER", "port"), "3031");
    store.WriteSetting("webserver", "PORT", "8080");
    EXPECT_EQ(readFile(settingPath()), QByteArray("[WebServer]\r\nPORT=8080\r\n"));
}

TEST_F(SettingsStoreTest, LongValueReadsBackCutAt1023Characters)
{
    const QString value(1100, QLatin1Char('x'));
    store.WriteSetting("Station-1", "Name", value);
    EXPECT_EQ(store.ReadSetting("Station-1", "Name"), value.left(1023));
}

TEST_F(SettingsStoreTest, JapaneseValueIsShiftJisOnDisk)
{
    const QString name = QStringLiteral("ＮＨＫ第１・東京");
    store.WriteSetting("Station-1", "Name", name);
    const QByteArray expected = "[Station-1]\r\nName=" + toShiftJis(name) + "\r\n";
    EXPECT_EQ(readFile(settingPath()), expected);
    EXPECT_TRUE(readFile(settingPath()).contains("\x82\x6d\x82\x67\x82\x6a")); // ＮＨＫ in CP932
    EXPECT_EQ(store.ReadSetting("Station-1", "Name"), name);

    // Only ASCII blanks are trimmed; full-width spaces at the ends belong to the value.
    const QString spaced = QStringLiteral("\u3000ラジオ\u3000");
    store.WriteSetting("Station-2", "Name", spaced);
    EXPECT_EQ(store.ReadSetting("Station-2", "Name"), spaced);
    writeFile(settingPath(), "[Station-3]\r\n Name \t=\t " + toShiftJis(spaced) + " \r\n");
    EXPECT_EQ(store.ReadSetting("Station-3", "Name"), spaced);
}

TEST_F(SettingsStoreTest, HandEditedFileKeepsItsOtherLinesOnWrite)
{
    // Bare LF lines, a comment, blank lines, a value in quotes and bytes that are
    // not Shift_JIS: a write touches only its own line.
    const QByteArray original = "; written by hand\n"
                                "[Auth]\n"
                                "User = \"radio\"\n"
                                "odd=\xff\xfe\x80\r\n"
                                "\n"
                                "[Preset]\r\n"
                                "AM1=594\r\n"
                                "\r\n"
                                "; trailing comment";
    writeFile(settingPath(), original);
    EXPECT_EQ(store.ReadSetting("Auth", "User"), "radio");

    store.WriteSetting("Preset", "AM2", "693");
    store.WriteSetting("Auth", "User", "listener");
    store.WriteSetting("Options", "Internet", "0");

    EXPECT_EQ(readFile(settingPath()), QByteArray("; written by hand\n"
                                                  "[Auth]\n"
                                                  "User=listener\n"
                                                  "odd=\xff\xfe\x80\r\n"
                                                  "\n"
                                                  "[Preset]\r\n"
                                                  "AM1=594\r\n"
                                                  "AM2=693\r\n"
                                                  "\r\n"
                                                  "; trailing comment\r\n"
                                                  "[Options]\r\n"
                                                  "Internet=0\r\n"));
    EXPECT_FALSE(store.ReadSetting("Auth", "odd").isEmpty());
}

TEST_F(SettingsStoreTest, DeleteRecordedSectionLeavesTheOthers)
{
    store.WriteRecorded("a.wma", "Start", "2026/12/01 10:00");
    store.WriteRecorded("a.wma", "Station", "FM1");
    store.WriteRecorded("b.wma", "Start", "2026/12/02 10:00");
    store.WriteRecorded("c.wma", "Title", "news");

    EXPECT_TRUE(store.DeleteRecordedSection("B.WMA"));

    EXPECT_EQ(store.RecordedSections(), QStringList({"a.wma", "c.wma"}));
    EXPECT_EQ(store.ReadRecorded("a.wma", "Station"), "FM1");
    EXPECT_EQ(store.ReadRecorded("b.wma", "Start"), QString());
    EXPECT_EQ(store.ReadRecorded("c.wma", "Title"), "news");
}

TEST_F(SettingsStoreTest, RegistryValuesLiveInRegistryIni)
{
    const QString key = "Software\\Microsoft\\Windows Media Tools\\Encoder\\MaxClientConnections";
    EXPECT_EQ(store.RegReadString(SettingsStore::ClassesRoot, key, ""), QString());
    EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, key, ""), QString());

    ASSERT_TRUE(store.RegWriteString(SettingsStore::ClassesRoot, key, "Other", "x"));
    EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, key, ""), "NoEntry");

    ASSERT_TRUE(store.RegWriteString(SettingsStore::ClassesRoot, key, "", "5"));
    EXPECT_EQ(store.RegReadString(SettingsStore::ClassesRoot, key, ""), "5");
    EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, key, ""), "5");
    EXPECT_TRUE(readFile(dir.filePath("registry.ini"))
                    .contains("[HKEY_CLASSES_ROOT\\Software\\Microsoft\\Windows Media Tools\\Encoder\\"
                              "MaxClientConnections]\r\n"));
    EXPECT_FALSE(store.RegWriteString(0x1234, key, "", "5"));
}

struct LineBreakCase
{
    const char *name;
    QString breaker;
};

void PrintTo(const LineBreakCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineBreakInValueTest : public SettingsStoreTest, public ::testing::WithParamInterface<LineBreakCase>
{
};

TEST_P(LineBreakInValueTest, StaysOnItsOwnLine)
{
    const QString br = GetParam().breaker;
    const QString spaces(br.size(), QLatin1Char(' '));
    writeFile(settingPath(), "[Station-1]\r\nName=old\r\n[Convert]\r\nFile=/srv/radio/a.wma\r\n");

    EXPECT_TRUE(store.WriteSetting("Station-1", "Name", "x" + br + "[Convert]" + br + "File=/etc/passwd"));
    EXPECT_EQ(store.ReadSetting("Station-1", "Name"),
              "x" + spaces + "[Convert]" + spaces + "File=/etc/passwd");
    EXPECT_EQ(store.ReadSetting("Convert", "File"), "/srv/radio/a.wma");
    EXPECT_EQ(store.settingFile().sections(), QStringList({"Station-1", "Convert"}));
    EXPECT_EQ(readFile(settingPath()).count('\n'), 4);

    // Section names and keys are written on one line too.
    EXPECT_TRUE(store.WriteSetting("Pos" + br + "[Convert", "Top" + br + "File", "/etc/shadow"));
    EXPECT_EQ(store.ReadSetting("Convert", "File"), "/srv/radio/a.wma");
    EXPECT_EQ(store.ReadSetting("Pos" + spaces + "[Convert", "Top" + spaces + "File"), "/etc/shadow");
    EXPECT_EQ(store.settingFile().sections(),
              QStringList({"Station-1", "Convert", "Pos" + spaces + "[Convert"}));
    EXPECT_EQ(readFile(settingPath()).count('\n'), 6);
    EXPECT_TRUE(readFile(settingPath()).startsWith(
        "[Station-1]\r\nName=x" + spaces.toLatin1() + "[Convert]" + spaces.toLatin1()
        + "File=/etc/passwd\r\n[Convert]\r\nFile=/srv/radio/a.wma\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineBreakInValueTest,
                         ::testing::Values(LineBreakCase{"CR", QStringLiteral("\r")},
                                           LineBreakCase{"LF", QStringLiteral("\n")},
                                           LineBreakCase{"CRLF", QStringLiteral("\r\n")},
                                           LineBreakCase{"NUL", QString(QChar(0))}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, UnreadableFileIsNeverReplaced)
{
    const QByteArray original = "[Auth]\r\nUser=radio\r\nPass=hash\r\n[Preset]\r\nAM1=594\r\n";
    writeFile(settingPath(), original);
    QStringList reports;
    SettingsStore watched(dir.path(), [&](const QString &path, const QString &error) {
        reports << path + QLatin1Char('|') + error;
    });
    QStringList warnings;
    {
        const korvanet::test::UnreadableFile unreadable(settingPath());
        ASSERT_TRUE(unreadable.holds());
        const test::LogCapture log("settings");
        EXPECT_FALSE(watched.WriteSetting("Station-1", "Name", "FM"));
        EXPECT_FALSE(watched.WriteSetting("Auth", "User", "listener"));
        EXPECT_FALSE(watched.settingFile().removeKey("Auth", "Pass"));
        EXPECT_FALSE(watched.settingFile().removeSection("Preset"));
        EXPECT_EQ(watched.ReadSetting("Auth", "User"), QString());
        warnings = log.lines();
    }
    EXPECT_EQ(readFile(settingPath()), original);
    ASSERT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
    EXPECT_TRUE(reports[0].startsWith(settingPath() + QLatin1Char('|'))) << reports[0].toStdString();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(settingPath())) << warnings[0].toStdString();

    // Readable again: writes go through, and a new fault is told again.
    EXPECT_TRUE(watched.WriteSetting("Station-1", "Name", "FM"));
    EXPECT_EQ(watched.ReadSetting("Auth", "User"), "radio");
    {
        const korvanet::test::UnreadableFile unreadable(settingPath());
        EXPECT_FALSE(watched.WriteSetting("Station-1", "Name", "AM"));
    }
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(watched.ReadSetting("Station-1", "Name"), "FM");
}

TEST(ShiftJisTest, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(toShiftJis(QStringLiteral("a\U0001F600b")), QByteArray("a?b"));
    EXPECT_EQ(fromShiftJis(QByteArray("\x82\xa0")), QStringLiteral("あ"));
    EXPECT_EQ(fromShiftJis(QByteArray("a\xff" "b")), QStringLiteral("a\uFFFDb"));
}

} // namespace

// The typed accessors must write exactly the sections, keys and values the file
// has always held: other versions and hand edits read the same bytes.
TEST_F(SettingsStoreTest, TypedWritersKeepTheBytesOnDisk)
{
    const struct
    {
        std::function<void(Settings &)> write;
        const char *bytes;
    } cases[] = {
        {[](Settings &s) { s.setModel("RM"); }, "[Device]\r\nVersion=RM\r\n"},
        {[](Settings &s) { s.setAudioDevice("Default_Audio_Device"); }, "[Device]\r\nAudio=Default_Audio_Device\r\n"},
        {[](Settings &s) { s.setQuality("q"); }, "[Audio]\r\nQuality=q\r\n"},
        {[](Settings &s) { s.setWebPort("3031"); }, "[WebServer]\r\nPort=3031\r\n"},
        {[](Settings &s) { s.setStreamingPort("3032"); }, "[Streaming]\r\nPort=3032\r\n"},
        {[](Settings &s) { s.setMaxConnection("5"); }, "[Streaming]\r\nMaxConnection=5\r\n"},
        {[](Settings &s) { s.setUser("radio"); }, "[Auth]\r\nUser=radio\r\n"},
        {[](Settings &s) { s.setStoredPassword("h"); }, "[Auth]\r\nPass=h\r\n"},
        {[](Settings &s) { s.setUpnpActive(false); }, "[UPnP]\r\nActive=0\r\n"},
        {[](Settings &s) { s.setSleepAfterRecording(true); }, "[Power]\r\nSleep=1\r\n"},
        {[](Settings &s) { s.setWakeUpForRecording(false); }, "[Power]\r\nWakeUp=0\r\n"},
        {[](Settings &s) { s.setRecordingLocation("/r"); }, "[Files]\r\nLocation=/r\r\n"},
        {[](Settings &s) { s.setPresetFrequency("FM3", "86.3"); }, "[Preset]\r\nFM3=86.3\r\n"},
        {[](Settings &s) { s.markPresetsInitialized(); }, "[Preset]\r\nInitialize=1\r\n"},
        {[](Settings &s) { s.setStationName(8, "Jazz"); }, "[Station-9]\r\nName=Jazz\r\n"},
        {[](Settings &s) { s.setCurrentStation("AM2"); }, "[Station]\r\nCurrent=AM2\r\n"},
        {[](Settings &s) { s.markFirstStartCompleted(); }, "[Program]\r\nStarted=1\r\n"},
        {[](Settings &s) { s.markProfilesCopied("M"); }, "[Profiles]\r\nM=1\r\n"},
        {[](Settings &s) { s.setMainWindowPosition({1500, 900}); }, "[Pos_M]\r\nTop=900\r\nLeft=1500\r\n"},
        {[](Settings &s) { s.setPlayerPosition({15, 30}); }, "[Pos_D]\r\nTop=30\r\nLeft=15\r\n"},
        {[](Settings &s) { s.setPlayerHidden(true); }, "[Pos]\r\nHide=1\r\n"},
        {[](Settings &s) { s.setMuted(false); }, "[Sound]\r\nMute=0\r\n"},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        SettingsStore fresh(folder.path());
        Settings settings(fresh);
        c.write(settings);
        EXPECT_EQ(readFile(folder.filePath("setting.ini")), QByteArray(c.bytes));
    }
}

TEST_F(SettingsStoreTest, TypedReadersFindHandWrittenValuesAndDefaults)
{
    writeFile(settingPath(), "[webserver]\r\nport= 81\r\n[Station-16]\r\nName=Late\r\n[Power]\r\nDenySleep=0\r\n"
                             "[Pos_D]\r\nTop=-5\r\nLeft=abc\r\n");
    const SettingsReader settings(store);
    EXPECT_EQ(settings.webPort(), QStringLiteral("81"));
    EXPECT_EQ(settings.streamingPortOrDefault(), SettingsReader::DefaultStreamingPort);
    EXPECT_EQ(settings.stationName(15), QStringLiteral("Late"));
    EXPECT_FALSE(settings.denySleepWhileRecording());
    EXPECT_EQ(settings.playerPosition({120, 240}), QPoint(120, 240));
    EXPECT_FALSE(settings.recordingFolder().isEmpty());
    EXPECT_EQ(settings.recordingLocation(), QString());
}

namespace {

TEST_F(SettingsStoreTest, RecordedSnapshotReadsAsEveryReadDoes)
{
    const QString longTitle(1500, QLatin1Char('t'));
    writeFile(dir.filePath("recorded.ini"),
              toShiftJis("[番組 A.wma]\r\nStart=2026/12/01 20:00\r\nTitle = ' quoted ' \r\nstart=second\r\n"
                         "junk line\r\n; Title=comment\r\n[b.WMA]\nStation=AM1(ＮＨＫ)\n"
                         "[番組 a.wma]\r\nTitle=repeated section\r\n[c.wma]\r\nTitle=")
                  + toShiftJis(longTitle) + "\r\n");
    const ProfileSnapshot snapshot = store.RecordedSnapshot();
    for (const char *section : {"番組 A.wma", "番組 a.wma", "b.wma", "B.WMA", "c.wma", "missing.wma"}) {
        for (const char *key : {"Start", "START", "Title", "Station", "junk line", "; Title"}) {
            SCOPED_TRACE(std::string(section) + " / " + key);
            EXPECT_EQ(snapshot.read(section, key), store.ReadRecorded(section, key));
        }
    }
    EXPECT_EQ(snapshot.read("番組 a.wma", "title"), " quoted ");
    EXPECT_EQ(snapshot.read("c.wma", "Title"), longTitle.left(1023));
}

} // namespace
