/*
 * Checks SettingsStore, which reads and writes setting.ini, recorded.ini and registry.ini in one
 * folder, along with the Shift_JIS conversion and the typed Settings and SettingsReader built on
 * the store. The tests pin the bytes on disk: CR LF for new lines, sections and keys matched
 * without case, blanks trimmed, reads cut at 1023 characters, and line breaks in names and values
 * turned into spaces. Parsed files are kept between reads, so other tests change the files behind
 * the store's back or make them unreadable. They then check that reads follow the disk, that saves
 * which may land later are waited for, and that a fault is told once.
 */
#include "TestSupport.h"

#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "base/FileWriter.h"
#include "base/ShiftJis.h"

#include <QFile>
#include <QPoint>
#include <functional>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>

using namespace korvanet;
using korvanet::test::readFile;
using korvanet::test::writeFile;

namespace {

// Each test gets its own temporary folder; store is declared after dir so it is built on an
// existing path.
class SettingsStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    SettingsStore store{dir.path()};
    QString settingPath() const { return dir.filePath(QStringLiteral("setting.ini")); }
};

// Reads from missing files give empty strings, deleting a section from a missing file counts as
// done, and none of it creates a file.
TEST_F(SettingsStoreTest, MissingFileReadsEmptyAndCreatesNothing)
{
    EXPECT_EQ(store.ReadSetting("WebServer", "Port"), QString());
    EXPECT_EQ(store.ReadRecorded("a.wma", "Start"), QString());
    EXPECT_TRUE(store.DeleteRecordedSection("a.wma"));
    EXPECT_FALSE(QFile::exists(settingPath()));
    EXPECT_FALSE(QFile::exists(dir.filePath("recorded.ini")));
}

// The first write makes the section header and the key line, both ending in CR LF, and gives the
// file owner-only read and write permission.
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
    // A write under another spelling keeps the section header as it was but stores the key as
    // written, so [WebServer] now holds PORT=8080.
    store.WriteSetting("webserver", "PORT", "8080");
    EXPECT_EQ(readFile(settingPath()), QByteArray("[WebServer]\r\nPORT=8080\r\n"));
}

TEST_F(SettingsStoreTest, LongValueReadsBackCutAt1023Characters)
{
    const QString value(1100, QLatin1Char('x'));
    // 1100 characters are written; a read returns the first 1023.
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
    // Ideographic spaces (U+3000) at both ends survive a write and a read. In the hand-written
    // line, the blanks and tabs around Name, = and the value are trimmed while those spaces stay.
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
    // The blanks around = go and the double quotes around the value are stripped on read.
    EXPECT_EQ(store.ReadSetting("Auth", "User"), "radio");

    store.WriteSetting("Preset", "AM2", "693");
    store.WriteSetting("Auth", "User", "listener");
    store.WriteSetting("Options", "Internet", "0");

    // Each line keeps its own ending. User stays with LF, AM2 goes after the last key of [Preset]
    // ahead of its blank line, and the trailing comment, which had no line end, gets CR LF before
    // the new [Options] section is appended.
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
    // Bytes that do not decode still read as a non-empty value.
    EXPECT_FALSE(store.ReadSetting("Auth", "odd").isEmpty());
}

TEST_F(SettingsStoreTest, DeleteRecordedSectionLeavesTheOthers)
{
    store.WriteRecorded("a.wma", "Start", "2026/12/01 10:00");
    store.WriteRecorded("a.wma", "Station", "FM1");
    store.WriteRecorded("b.wma", "Start", "2026/12/02 10:00");
    store.WriteRecorded("c.wma", "Title", "news");

    // Deletion matches the section name without case; the other sections and their keys stay, in
    // file order.
    EXPECT_TRUE(store.DeleteRecordedSection("B.WMA"));

    EXPECT_EQ(store.RecordedSections(), QStringList({"a.wma", "c.wma"}));
    EXPECT_EQ(store.ReadRecorded("a.wma", "Station"), "FM1");
    EXPECT_EQ(store.ReadRecorded("b.wma", "Start"), QString());
    EXPECT_EQ(store.ReadRecorded("c.wma", "Title"), "news");
}

TEST_F(SettingsStoreTest, RegistryValuesLiveInRegistryIni)
{
    const QString key = "Software\\Microsoft\\Windows Media Tools\\Encoder\\MaxClientConnections";
    // Before anything is written, both readers give an empty string.
    EXPECT_EQ(store.RegReadString(SettingsStore::ClassesRoot, key, ""), QString());
    EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, key, ""), QString());

    ASSERT_TRUE(store.RegWriteString(SettingsStore::ClassesRoot, key, "Other", "x"));
    // Once the key's section exists but holds no value named "", the NoEntry reader says NoEntry
    // instead of giving empty.
    EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, key, ""), "NoEntry");

    ASSERT_TRUE(store.RegWriteString(SettingsStore::ClassesRoot, key, "", "5"));
    EXPECT_EQ(store.RegReadString(SettingsStore::ClassesRoot, key, ""), "5");
    EXPECT_EQ(store.RegReadStringOrNoEntry(SettingsStore::ClassesRoot, key, ""), "5");
    // The section name is the root's name, a backslash and the key path.
    EXPECT_TRUE(readFile(dir.filePath("registry.ini"))
                    .contains("[HKEY_CLASSES_ROOT\\Software\\Microsoft\\Windows Media Tools\\Encoder\\"
                              "MaxClientConnections]\r\n"));
    // A root number the store does not know is refused.
    EXPECT_FALSE(store.RegWriteString(0x1234, key, "", "5"));
}

// One line-break sequence to plant in names and values, named for the test's output.
struct LineBreakCase
{
    const char *name;
    QString breaker;
};

// Lets gtest print a case by its name rather than its bytes.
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
    // Each break character turns into one space, so CR LF becomes two spaces and the value stays
    // on one line.
    const QString spaces(br.size(), QLatin1Char(' '));
    writeFile(settingPath(), "[Station-1]\r\nName=old\r\n[Convert]\r\nFile=/srv/radio/a.wma\r\n");

    // The value spells out a [Convert] header and a File key. After the write all of it is text on
    // the Name line, and the real [Convert] File is unchanged.
    EXPECT_TRUE(store.WriteSetting("Station-1", "Name", "x" + br + "[Convert]" + br + "File=/etc/passwd"));
    EXPECT_EQ(store.ReadSetting("Station-1", "Name"),
              "x" + spaces + "[Convert]" + spaces + "File=/etc/passwd");
    EXPECT_EQ(store.ReadSetting("Convert", "File"), "/srv/radio/a.wma");
    EXPECT_EQ(store.settingFile().sections(), QStringList({"Station-1", "Convert"}));
    // Four line ends, as before, because Name's line was replaced in place, not split.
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

// The name lambda makes the case names CR, LF, CRLF and NUL.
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
    // The callback records each report as path|error, so the count shows how often a fault was
    // told.
    SettingsStore watched(dir.path(), [&](const QString &path, const QString &error) {
        reports << path + QLatin1Char('|') + error;
    });
    // Left alone for an hour and read, so the parse is kept: the lost access must
    // still show.
    const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(settingPath()).constData(), hourAgo, 0), 0);
    ASSERT_EQ(watched.ReadSetting("Auth", "User"), "radio");
    QStringList warnings;
    {
        // While unreadable is in scope, both writes, removeKey and removeSection fail, and the
        // read gives empty rather than the kept parse.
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
    // Nothing was written, and the five failures produced one report and one log line naming the
    // path.
    EXPECT_EQ(readFile(settingPath()), original);
    ASSERT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
    EXPECT_TRUE(reports[0].startsWith(settingPath() + QLatin1Char('|'))) << reports[0].toStdString();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(settingPath())) << warnings[0].toStdString();

    // Readable again: writes go through, and a new fault is told again.
    EXPECT_TRUE(watched.WriteSetting("Station-1", "Name", "FM"));
    // The failed write of Auth/User left it alone, so it still reads radio.
    EXPECT_EQ(watched.ReadSetting("Auth", "User"), "radio");
    // Saved: from now on the file on disk is looked at again.
    ASSERT_TRUE(watched.waitUntilWritten());
    {
        const korvanet::test::UnreadableFile unreadable(settingPath());
        // A new fault after a successful save is reported again, which makes the second report.
        EXPECT_FALSE(watched.WriteSetting("Station-1", "Name", "AM"));
    }
    EXPECT_EQ(reports.size(), 2);
    // Once the file is readable again, the failed AM write leaves FM.
    EXPECT_EQ(watched.ReadSetting("Station-1", "Name"), "FM");
}

// What the system's converter makes of the whole text at once.
QByteArray iconvWhole(const QString &text)
{
    // Converts in one iconv call. The output buffer is twice the UTF-8 size plus eight bytes; that
    // is enough because a character never takes more than two CP932 bytes and always takes at
    // least one UTF-8 byte.
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 8, Qt::Uninitialized);
    char *from = in.data();
    char *to = out.data();
    size_t inLeft = size_t(in.size());
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &from, &inLeft, &to, &outLeft);
    iconv_close(cd);
    // A failed conversion returns the text "failed", which no expected result equals; otherwise
    // only the bytes written are kept.
    return rc == size_t(-1) ? QByteArray("failed") : out.left(out.size() - qsizetype(outLeft));
}

TEST(ShiftJisTest, AsciiStretchesConvertAsTheWholeTextDoes)
{
    QString everyAscii;
    // Every ASCII character from 1 to 127, backslash and tilde among them.
    for (char16_t c = 1; c < 0x80; ++c)
        everyAscii += QChar(c);
    const QString texts[] = {everyAscii, QStringLiteral("\\~ＮＨＫ第１ FM\\東京~"), QStringLiteral("ｱｲｳ abc ｴｵ"),
                             QStringLiteral("<td>ラジオ</td>\r\n<td>AM1</td>"), QStringLiteral("全角のみ")};
    for (const QString &text : texts) {
        // For text that mixes ASCII with full-width and half-width characters, toShiftJis must
        // give the same bytes as the one-call iconv conversion and must decode back to the same
        // text.
        EXPECT_EQ(toShiftJis(text), iconvWhole(text)) << text.toStdString();
        EXPECT_EQ(fromShiftJis(toShiftJis(text)), text) << text.toStdString();
    }
}

TEST(ShiftJisTest, UnmappableCharactersBecomeQuestionMarks)
{
    // An emoji has no CP932 form and becomes ?. On decoding, a byte that starts no character
    // becomes U+FFFD.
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
    // Each case writes into its own empty folder, so the file holds that write alone. Booleans are
    // stored as 0 and 1, station index 8 goes to [Station-9], and position {1500, 900} writes
    // Top=900 before Left=1500.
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
    // The reader finds [webserver] and "port= 81" as WebServer/Port "81", and a missing streaming
    // port falls back to the default.
    const SettingsReader settings(store);
    EXPECT_EQ(settings.webPort(), QStringLiteral("81"));
    EXPECT_EQ(settings.streamingPortOrDefault(), SettingsReader::DefaultStreamingPort);
    // Station index 15 reads [Station-16]; in the list of 16 names, each missing one is empty.
    EXPECT_EQ(settings.stationName(15), QStringLiteral("Late"));
    const QStringList names = settings.stationNames(16);
    ASSERT_EQ(names.size(), 16);
    EXPECT_EQ(names.last(), QStringLiteral("Late"));
    EXPECT_EQ(names.first(), QString());
    EXPECT_FALSE(settings.denySleepWhileRecording());
    // Left=abc is not a number, so the whole position falls back to the given default even though
    // Top=-5 parses.
    EXPECT_EQ(settings.playerPosition({120, 240}), QPoint(120, 240));
    // recordingFolder is not empty here even with no Location stored, while recordingLocation
    // gives the stored empty value.
    EXPECT_FALSE(settings.recordingFolder().isEmpty());
    EXPECT_EQ(settings.recordingLocation(), QString());
}

namespace {

TEST_F(SettingsStoreTest, RecordedSnapshotReadsAsEveryReadDoes)
{
    const QString longTitle(1500, QLatin1Char('t'));
    // The file holds a second Start key in other case, a line with no =, a comment, an LF-only
    // section, a second section differing only in case, and a 1500-character value.
    writeFile(dir.filePath("recorded.ini"),
              toShiftJis("[番組 A.wma]\r\nStart=2026/12/01 20:00\r\nTitle = ' quoted ' \r\nstart=second\r\n"
                         "junk line\r\n; Title=comment\r\n[b.WMA]\nStation=AM1(ＮＨＫ)\n"
                         "[番組 a.wma]\r\nTitle=repeated section\r\n[c.wma]\r\nTitle=")
                  + toShiftJis(longTitle) + "\r\n");
    const ProfileSnapshot snapshot = store.RecordedSnapshot();
    // The snapshot must read each pair as ReadRecorded does, misses included.
    for (const char *section : {"番組 A.wma", "番組 a.wma", "b.wma", "B.WMA", "c.wma", "missing.wma"}) {
        for (const char *key : {"Start", "START", "Title", "Station", "junk line", "; Title"}) {
            SCOPED_TRACE(std::string(section) + " / " + key);
            EXPECT_EQ(snapshot.read(section, key), store.ReadRecorded(section, key));
        }
    }
    // The first section that matches without case wins, so title comes from 番組 A.wma, with its
    // single quotes stripped and inner blanks kept.
    EXPECT_EQ(snapshot.read("番組 a.wma", "title"), " quoted ");
    // The snapshot also cuts long values at 1023 characters.
    EXPECT_EQ(snapshot.read("c.wma", "Title"), longTitle.left(1023));
}

} // namespace

namespace {

// One of the three files, with a value read and written through the store.
struct StoreFile
{
    const char *name;
    std::function<QString(const SettingsStore &)> read;
    std::function<bool(SettingsStore &, const QString &)> write;
    QByteArray text(const QByteArray &value) const
    {
        const QByteArray section = QByteArray(name) == "registry.ini" ? "HKEY_CLASSES_ROOT\\Sub" : "Sub";
        return "[" + section + "]\r\nName=" + value + "\r\n";
    }
};

// Each of the three files gets a reader and a writer for Sub/Name.
const StoreFile SettingFile{"setting.ini", [](const SettingsStore &s) { return s.ReadSetting("Sub", "Name"); },
                            [](SettingsStore &s, const QString &v) { return s.WriteSetting("Sub", "Name", v); }};
const StoreFile RecordedFile{"recorded.ini", [](const SettingsStore &s) { return s.ReadRecorded("Sub", "Name"); },
                             [](SettingsStore &s, const QString &v) { return s.WriteRecorded("Sub", "Name", v); }};
const StoreFile RegistryFile{
    "registry.ini",
    [](const SettingsStore &s) { return s.RegReadString(SettingsStore::ClassesRoot, "Sub", "Name"); },
    [](SettingsStore &s, const QString &v) { return s.RegWriteString(SettingsStore::ClassesRoot, "Sub", "Name", v); }};

void setModified(const QString &path, timespec when)
{
    // Sets the access time and the modification time both to when.
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A change made behind the store's back, and the value a read must give after it.
struct FileChange
{
    const char *name;
    // apply gets the stamp of the first read so a change can put it back.
    std::function<void(const StoreFile &, const QString &path, timespec oldStamp)> apply;
    const char *expected;
};

const FileChange FileChanges[] = {
    // Same size, same inode, the modification time set back: the change time, which
    // nobody can set back, still tells.
    {"ModifiedTimeSetBack", [](const StoreFile &f, const QString &path, timespec old) {
         writeFile(path, f.text("other"));
         setModified(path, old);
     }, "other"},
    {"TimeOneNanosecondLater", [](const StoreFile &f, const QString &path, timespec old) {
         // A one-nanosecond difference alone must be seen; old.tv_nsec is 123456789, so adding one
         // stays in range.
         writeFile(path, f.text("other"));
         setModified(path, {old.tv_sec, old.tv_nsec + 1});
     }, "other"},
    {"SizeDiffers", [](const StoreFile &f, const QString &path, timespec old) {
         // "longer" is one byte longer than "first", and the stamp is restored.
         writeFile(path, f.text("longer"));
         setModified(path, old);
     }, "longer"},
    {"RenamedOver", [](const StoreFile &f, const QString &path, timespec old) {
         // A new file renamed over the old one gives a new inode with the same size and stamp.
         const QString next = path + ".new";
         writeFile(next, f.text("other"));
         setModified(next, old);
         ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
     }, "other"},
    // An edit by hand a moment after the read, the same size.
    {"HandEditJustNow", [](const StoreFile &f, const QString &path, timespec) {
         writeFile(path, f.text("other"));
     }, "other"},
};

// Parameter printers, so failures name the file and the change.
void PrintTo(const StoreFile &f, std::ostream *out)
{
    *out << f.name;
}

void PrintTo(const FileChange &c, std::ostream *out)
{
    *out << c.name;
}

class ParsedFileTest : public SettingsStoreTest,
                       public ::testing::WithParamInterface<std::tuple<StoreFile, FileChange>>
{
};

TEST_P(ParsedFileTest, ReadSeesTheFileAsItIsNow)
{
    // Each of the three files meets each of the five changes, 15 runs in all.
    const auto &[file, change] = GetParam();
    const QString path = dir.filePath(file.name);
    writeFile(path, file.text("first"));
    // Left alone for an hour, so its stamp alone tells a later change.
    const timespec old{std::time(nullptr) - 3600, 123456789};
    setModified(path, old);
    // This first read parses the file and keeps the result.
    ASSERT_EQ(file.read(store), "first");

    change.apply(file, path, old);
    // The read after the change must give the changed value, not the kept parse.
    EXPECT_EQ(file.read(store), QString::fromLatin1(change.expected));

    // The program's own write is seen by the next read, and by a second store.
    ASSERT_TRUE(file.write(store, "third"));
    EXPECT_EQ(file.read(store), "third");
    // A second store built on the same folder reads "third" as well.
    EXPECT_EQ(file.read(SettingsStore(dir.path())), "third");
}

INSTANTIATE_TEST_SUITE_P(Cases, ParsedFileTest,
                         ::testing::Combine(::testing::Values(SettingFile, RecordedFile, RegistryFile),
                                            ::testing::ValuesIn(FileChanges)),
                         [](const auto &info) {
                             std::string name = std::string(std::get<0>(info.param).name) + "_"
                                 + std::get<1>(info.param).name;
                             // Drops the first dot, giving names like settingini_RenamedOver,
                             // since gtest test names cannot hold a dot.
                             name.erase(name.find('.'), 1);
                             return name;
                         });

} // namespace

namespace {

// Waits up to 30 seconds for pending saves, then gives the file's inode, or 0 when stat fails.
ino_t inodeOf(const QString &path)
{
    FileWriter::drainShared(std::chrono::seconds(30)); // the saves asked for so far
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(SettingsStoreTest, WritingTheValueAlreadyStoredLeavesTheFileAlone)
{
    Settings settings(store);
    ASSERT_TRUE(settings.setCurrentStation("FM1"));
    const ino_t written = inodeOf(settingPath());
    ASSERT_NE(written, 0u);
    // Writing the unchanged value still returns true and keeps the inode. A new value gives a new
    // inode, so the file was replaced rather than edited in place.
    EXPECT_TRUE(settings.setCurrentStation("FM1"));
    EXPECT_EQ(inodeOf(settingPath()), written);
    EXPECT_TRUE(settings.setCurrentStation("FM2"));
    EXPECT_NE(inodeOf(settingPath()), written);
    EXPECT_EQ(readFile(settingPath()), QByteArray("[Station]\r\nCurrent=FM2\r\n"));
}

} // namespace
