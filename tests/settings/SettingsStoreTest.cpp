#include "TestSupport.h"

#include "settings/SettingsStore.h"
#include "settings/ShiftJis.h"

#include <QFile>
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

TEST(ShiftJisTest, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(toShiftJis(QStringLiteral("a\U0001F600b")), QByteArray("a?b"));
    EXPECT_EQ(fromShiftJis(QByteArray("\x82\xa0")), QStringLiteral("あ"));
    EXPECT_EQ(fromShiftJis(QByteArray("a\xff" "b")), QStringLiteral("a\uFFFDb"));
}

} // namespace
