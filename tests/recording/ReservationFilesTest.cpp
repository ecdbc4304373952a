/*
 * Exercises ReservationFiles, which keeps the one-time and weekly reservation lists in two files
 * under a temporary folder. The fixture creates both files before each test and reads their raw
 * bytes back. bookOneTime and bookWeekly add reservations and refuse the bad inputs the tables
 * list. The removal calls rewrite the files from the lines held in memory. Lines end in CR LF and
 * text on disk is Shift_JIS, so the expected bytes are built with toShiftJis.
 */
#include "Booking.h"
#include "TestSupport.h"

#include "recording/ReservationFiles.h"
#include "base/ShiftJis.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::bookOneTime;
using korvanet::test::bookWeekly;
using korvanet::test::readFile;
using korvanet::test::writeFile;
using korvanet::test::LogCapture;
using korvanet::test::waitUntil;

namespace {

class ReservationFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // files is built on dir's path, so dir must be declared first to be constructed first.
    ReservationFiles files{dir.path()};

    void SetUp() override { files.CreateFiles(); }
    QByteArray day() const { return readFile(files.dayPath()); }
    QByteArray week() const { return readFile(files.weekPath()); }
    // Date, times and code arrive as Latin-1; the title stays a QString so Japanese and control
    // characters reach the conversion.
    void addDay(const char *date, const char *from, const char *to, const char *code = "V1", const QString &title = {})
    {
        bookOneTime(files, QString::fromLatin1(date), QString::fromLatin1(from), QString::fromLatin1(to),
                    QString::fromLatin1(code), title);
    }
};

TEST_F(ReservationFilesTest, CreatesBothFilesEmptyAndKeepsExistingOnes)
{
    // A new day file is created empty, and a second CreateFiles keeps a week file already on disk
    // byte for byte.
    EXPECT_EQ(day(), QByteArray());
    writeFile(files.weekPath(), "\"月\",\"06:30\",\"07:00\",\"FM1\",\"\"\r\n");
    files.CreateFiles();
    EXPECT_EQ(week(), QByteArray("\"月\",\"06:30\",\"07:00\",\"FM1\",\"\"\r\n"));
}

TEST_F(ReservationFilesTest, OneTimeAdditions)
{
    const struct
    {
        const char *date, *from, *to, *code;
        QString title;
        QByteArray stored; // the line appended, empty when nothing is stored
    } cases[] = {
        {"2016/02/10", "21:00", "22:00", "V1", "", "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\""},
        {"2016/12/31", "23:30", "00:30", "V16", "", "\"2016/12/31 23:30\",\"2017/01/01 00:30\",\"FM8\",\"\""},
        {"2016/02/10", "21:00", "21:00", "V1", "", ""},           // same start and end
        {"2016/02/31", "21:00", "22:00", "V1", "", ""},           // no such day
        {"2016/02/10", "24:00", "22:00", "V1", "", ""},           // no such hour
        {"2016/02/10", "21:00", "22:00", "V17", "", ""},          // no such station
        {"2016/02/10", "21:00", "22:00", "", "", ""},
        {"2016/02/10", "21:00", "22:00", "V9", "a,\"b\"", "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"FM1\",\"a b\""},
        {"2016/02/10", "21:00", "22:00", "V2", "ニュース", "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM2\",\""
                                                          + toShiftJis("ニュース") + "\""},
        {"2016/02/10", "21:00", "22:00", "V2", "한", "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM2\",\"?\""},
        // A title never starts a line of its own: every control character is a space.
        {"2016/02/10", "21:00", "22:00", "V1", QStringLiteral("a\r\n b\u0000c\td\u007f"),
         "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"a   b c d \""},
    };
    // The day file is emptied before each case, so the expected bytes are that case's line plus CR
    // LF. An end earlier than the start moves to the next day: 23:30 to 00:30 on 2016/12/31 ends
    // 2017/01/01 00:30. V16 maps to FM8 and V9 to FM1. a,"b" is stored as a b, and 한, which has no
    // Shift_JIS form, is stored as ?.
    for (const auto &c : cases) {
        writeFile(files.dayPath(), "");
        addDay(c.date, c.from, c.to, c.code, c.title);
        EXPECT_EQ(day(), c.stored.isEmpty() ? QByteArray() : c.stored + "\r\n") << c.date << " " << c.from << " " << c.code;
    }
}

// Additions are appended, not sorted, so the 2016/02/11 line stays first. An identical second
// booking is kept as a line of its own.
TEST_F(ReservationFilesTest, TheSameReservationTwiceIsStoredTwiceAndReadBackInOrder)
{
    addDay("2016/02/11", "06:00", "07:00");
    addDay("2016/02/10", "21:00", "22:00");
    addDay("2016/02/10", "21:00", "22:00");
    const QStringList lines = files.DayLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(ParseDayLine(lines[0]).start, "2016/02/11 06:00");
    EXPECT_EQ(lines[1], lines[2]);
}

TEST_F(ReservationFilesTest, WeeklyAdditions)
{
    const QStringList none = {"", "", "", "", "", "", ""};
    const QStringList monWedFri = {"", "ON", "", "ON", "", "ON", ""};
    // Only the first booking is stored; the one with no day box ON and the one with equal start
    // and end store nothing.
    bookWeekly(files, monWedFri, "23:30", "00:30", "V3", " late ");
    bookWeekly(files, none, "06:30", "07:00", "V3", "");
    bookWeekly(files, {"ON", "", "", "", "", "", "ON"}, "06:30", "06:30", "V3", "");
    EXPECT_EQ(week(), toShiftJis("\"月水金\",\"23:30\",\"00:30\",\"AM3\",\" late \"\r\n"));
    const WeekReservation read = ParseWeekLine(files.WeekLines().value(0));
    EXPECT_EQ(read.days, "月水金");
    EXPECT_EQ(read.end, "00:30");
    EXPECT_EQ(read.title, " late ");
}

TEST_F(ReservationFilesTest, LineRules)
{
    const struct
    {
        QString line;
        DayReservation expected;
    } cases[] = {
        {"\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"t\"", {"2016/02/10 21:00", "2016/02/10 22:00", "AM1", "t"}},
        {"\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\"", {"2016/02/10 21:00", "2016/02/10 22:00", "AM1", ""}},
        {"\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\" a, b \"", {"2016/02/10 21:00", "2016/02/10 22:00", "AM1", "a, b"}},
        {"\"2016/02/10 21:00\",\"2016/02/10 22:00\"", {}},
        {"garbage", {}},
        {"", {}},
    };
    // The fourth field, the title, is optional and trimmed of blanks, and a comma inside its
    // quotes stays. A line with fewer than three fields parses as all empty.
    for (const auto &c : cases) {
        const DayReservation r = ParseDayLine(c.line);
        EXPECT_EQ(QStringList({r.start, r.end, r.station, r.title}),
                  QStringList({c.expected.start, c.expected.end, c.expected.station, c.expected.title}))
            << c.line.toStdString();
    }
    // A weekly line needs its station too: three fields give an empty start.
    EXPECT_EQ(ParseWeekLine("\"日\",\"06:30\",\"07:00\"").start, QString());
    EXPECT_EQ(ParseWeekLine("\"日\",\"06:30\",\"07:00\",\"FM2\"").station, "FM2");
    // Codes map by their number, V10 to FM2 here; a leading zero or V0 maps to nothing.
    EXPECT_EQ(StationOfCode("V10"), "FM2");
    EXPECT_EQ(StationOfCode("V01"), QString());
    EXPECT_EQ(StationOfCode("V0"), QString());
}

TEST_F(ReservationFilesTest, RemovalsByStartAndByDaysAndStart)
{
    writeFile(files.dayPath(), "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\"\r\n\r\n"
                               "\"2016/02/11 06:00\",\"2016/02/11 07:00\",\"AM1\",\"\"\r\n"
                               "\"2016/02/10 21:00\",\"2016/02/10 23:00\",\"FM1\",\"x\"\r\n");
    // No line starts at 2016/02/12 00:00, yet the blank line is gone afterwards.
    files.RemoveRecorded("2016/02/12 00:00");
    EXPECT_EQ(day(), "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\"\r\n"
                     "\"2016/02/11 06:00\",\"2016/02/11 07:00\",\"AM1\",\"\"\r\n"
                     "\"2016/02/10 21:00\",\"2016/02/10 23:00\",\"FM1\",\"x\"\r\n");
    // Exactly one line: the same start on another station stays.
    files.RemoveDayLine(QStringLiteral(R"("2016/02/10 21:00","2016/02/10 23:00","FM1","x")"));
    EXPECT_EQ(day(), "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\"\r\n"
                     "\"2016/02/11 06:00\",\"2016/02/11 07:00\",\"AM1\",\"\"\r\n");
    // With the FM1 line already removed, the AM1 line with that start is the one that goes.
    files.RemoveRecorded("2016/02/10 21:00");
    EXPECT_EQ(day(), "\"2016/02/11 06:00\",\"2016/02/11 07:00\",\"AM1\",\"\"\r\n");

    writeFile(files.weekPath(), toShiftJis("\"月\",\"06:30\",\"07:00\",\"FM1\",\"\"\r\n"
                                           "\"月水\",\"06:30\",\"07:00\",\"FM1\",\"\"\r\n"
                                           "\"月\",\"06:30\",\"08:00\",\"AM1\",\"b\"\r\n"));
    // Days must match whole. Both 月 lines go whatever their end or station, while 月水 with the same
    // start stays.
    files.RemoveWeekReservation("月", "06:30");
    EXPECT_EQ(week(), toShiftJis("\"月水\",\"06:30\",\"07:00\",\"FM1\",\"\"\r\n"));
}

// The lines in memory are the truth: a rewrite that fails leaves the old file whole
// on disk, the program goes on with the change, and the fault is told once.
TEST_F(ReservationFilesTest, ACutRewriteLeavesTheOldFileWhole)
{
    const QByteArray before = "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\"\r\n";
    writeFile(files.dayPath(), before);
    int changes = 0;
    QObject::connect(&files, &ReservationFiles::changed, [&] { ++changes; });
    LogCapture log("settings");
    // Every rename now fails, so both changes below stay in memory only.
    files.setBeforeRenameForTest([] { return false; });
    addDay("2016/02/11", "21:00", "22:00");
    files.RemoveRecorded("2016/02/10 21:00");
    EXPECT_EQ(day(), before);
    // changed fires once per change even though neither change reached the disk.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(files.DayLines(), QStringList{R"("2016/02/11 21:00","2016/02/11 22:00","AM1","")"});
    // Only the day and week files remain, so each failed attempt removed its temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
    // The fault may be logged after the call has returned, so the test waits for it; two failures
    // still give one line.
    waitUntil([&] { return log.count(QStringLiteral("cannot write")) > 0; });
    EXPECT_EQ(log.count(QStringLiteral("cannot write")), 1) << log.lines().join('\n').toStdString();

    files.setBeforeRenameForTest({});
    // Without the hook, the next rewrite writes what memory holds. The 2016/02/10 line was already
    // removed in memory, so removing the 2016/02/11 line leaves an empty file.
    files.RemoveRecorded("2016/02/11 21:00");
    EXPECT_EQ(day(), QByteArray());
}

TEST_F(ReservationFilesTest, StampsFollowTheFile)
{
    // The stamp is 19 characters while the file exists and empty once it is gone.
    EXPECT_EQ(files.DayFileStamp().size(), 19);
    QFile::remove(files.dayPath());
    EXPECT_EQ(files.DayFileStamp(), QString());
}

} // namespace
