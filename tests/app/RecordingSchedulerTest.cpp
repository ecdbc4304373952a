// The recording scheduler on a set clock: reservations in the two files, ticks
// driven one by one, a tone from a filter graph instead of a sound card.
#include "Booking.h"
#include "CoreFixture.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include "app/RecordingScheduler.h"
#include "tuner/Tuner.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "power/PowerController.h"
#include "recording/ReservationFiles.h"
#include "base/ShiftJis.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimer>
#include <gtest/gtest.h>


using namespace korvanet;
using namespace korvanet::test;

namespace {

using Kind = RecordingScheduler::Kind;

// A 1 kHz tone at the pace of a real device.
std::unique_ptr<CaptureDevice> openTone(const CaptureInput &, int sampleRate, int channels,
                                        const std::atomic<bool> &stop)
{
    // The CaptureInput the caller passes is ignored: whichever device the settings name, this tone
    // is opened with the sample rate and channel count the encoder asks for, and the caller's stop
    // flag is handed on unchanged.
    const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100,arealtime"};
    return OpenCaptureDevice(tone, sampleRate, channels, stop);
}

// The same tone as fast as the encoder takes it: a file grows by megabytes a second.
std::unique_ptr<CaptureDevice> openFastTone(const CaptureInput &, int sampleRate, int channels,
                                            const std::atomic<bool> &stop)
{
    // It differs from openTone only by the missing pacing filter. The full-disk test relies on
    // this so that the small disk fills within seconds of the recording's start.
    const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100"};
    return OpenCaptureDevice(tone, sampleRate, channels, stop);
}

// Parses text in the one fixed format used by every step, e.g. "2016/02/10 21:00:00" gives 10
// February 2016 at 21:00:00. Text in any other shape yields an invalid QDateTime, which would then
// be set on the clock.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

// Sets up a borrowed CoreFixture in a fixed order: settings, folder and both reservation files are
// written before the core starts, so start-up reads them. After that, the reservation check runs
// once.
class SchedulerCore
{
public:
    // Keeps only a reference to the fixture, so the fixture must outlive this object. Each test
    // declares the fixture first for that reason.
    SchedulerCore(const QStringList &dayLines, const QStringList &weekLines, CoreFixture &f,
                  CaptureOpener opener = openTone)
        : f(f)
    {
        f.openCapture = std::move(opener);
        // The clock starts at a known time so that start-up and the first reservation check see a
        // fixed now. Every later step sets its own time before acting.
        f.clock.setNow(at("2016/02/10 12:00:00"));
        // The settings name an audio device; the openers above take no notice of which one.
        f.store().WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
        // The recordings folder is made before start. recordings() lists it, and every expected
        // file name lies in it.
        QDir(f.home.path()).mkpath(QStringLiteral("rec"));
        // Both files are always written; an empty list leaves an empty file rather than none.
        writeLines(QDir(f.home.path()).filePath("reserve_day.dat"), dayLines);
        writeLines(QDir(f.home.path()).filePath("reserve_week.dat"), weekLines);
        // An error from start leaves started false and skips the reservation check. Each test
        // asserts on started before going further.
        started = f.start() == std::nullopt;
        // The reservation check's handler is run once by hand, so the first scripted tick does not
        // depend on that timer having fired.
        if (started)
            scheduler().timCheckReserve_Timer();
    }

    // Each line is converted to Shift JIS and ended with CR LF, so weekday names such as 水
    // survive. AddDayLine also uses this to rewrite the live day file.
    static void writeLines(const QString &path, const QStringList &lines)
    {
        QByteArray bytes;
        for (const QString &line : lines)
            bytes += toShiftJis(line) + "\r\n";
        writeFile(path, bytes);
    }

    RecordingScheduler &scheduler() { return f.core->scheduler(); }

    // One `timRec` tick at `when`, waited for to its end (a start waits for its device).
    bool tickAt(const QDateTime &when)
    {
        f.clock.setNow(when);
        scheduler().timRec_Timer();
        // Gives up after 15 s and returns false then, so callers can assert that the tick
        // (including a start that waits for its device) really finished.
        return waitUntil([&] { return !scheduler().tickRunning(); }, 15000);
    }

    // The lines as ReservationFiles reports them. Step::dayLines is compared with the size of this
    // list.
    QStringList dayFileLines() const { return f.core->reservations().DayLines(); }
    QStringList recordings() const
    {
        // Only files, sorted by name, so the result compares directly with Case::files, which is
        // written in that order.
        return QDir(f.home.filePath("rec")).entryList(QDir::Files, QDir::Name);
    }

    CoreFixture &f;
    bool started = false;
};

// AddDayLine appends `line` to reserve_day.dat by hand; DeleteDay deletes the
// one-time reservation starting at `line` as the reservation page does.
enum class Action { Tick, Manual, ManualStop, AddDayLine, DeleteDay };

// One scripted action at a given time, followed by the state expected right after it.
struct Step
{
    const char *at;
    Action action;
    // Expected from three places at once: the scheduler, the core's status and the encoding run
    // must all agree.
    bool recording;
    // The kind stays at that of the last recording after it ends. For example, after the 22:00
    // stop in the first case it is still Day, not None.
    Kind kind;
    int dayLines; // lines left in reserve_day.dat; -1: not checked
    // For AddDayLine the whole line to append; for DeleteDay the "yyyy/MM/dd hh:mm" start of the
    // reservation to delete; unused by the other actions.
    const char *line = nullptr;
};

struct Case
{
    const char *name;
    // Lines written to reserve_day.dat and reserve_week.dat before the core starts.
    QStringList day;
    QStringList week;
    // Run in order, each step against the state the previous one left.
    std::vector<Step> steps;
    QStringList files; // the recordings folder at the end
};

// The one-hour AM1 reservation shared by most cases.
const QString AM1_2100_2200 = QStringLiteral(R"("2016/02/10 21:00","2016/02/10 22:00","AM1","")");

// 2016/02/10 is a Wednesday (水), 2016/02/08 a Monday (月).
const std::vector<Case> Cases = {
    {"starts at the first tick of its minute and stops at its end minute",
     {AM1_2100_2200},
     {},
     {{"2016/02/10 20:59:59", Action::Tick, false, Kind::None, 1},
      {"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:59:59", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma"}},
    {"a program started inside the window records from then to the end",
     {AM1_2100_2200},
     {},
     {{"2016/02/10 21:10:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:10:01", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h10m__AM1.wma"}},
    {"a program started after the end removes the reservation at the first tick",
     {AM1_2100_2200},
     {},
     {{"2016/02/10 22:30:00", Action::Tick, false, Kind::None, 0}},
     {}},
    {"a one-time and a weekly reservation of one station in one minute are one recording to the later end",
     {AM1_2100_2200},
     {QStringLiteral(R"("水","21:00","21:30","AM1","")")},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Week, 1},
      {"2016/02/10 21:30:00", Action::Tick, true, Kind::Week, 1},
      {"2016/02/10 21:59:59", Action::Tick, true, Kind::Week, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Week, 0}},
     {"2016-02-10_21h00m__AM1.wma"}},
    {"two one-time reservations of one station with the same start record to the later end",
     {QStringLiteral(R"("2016/02/10 21:00","2016/02/10 21:30","AM1","")"), AM1_2100_2200},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:30:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma"}},
    {"of two stations with the same start the later end records; the other is over unrecorded",
     {QStringLiteral(R"("2016/02/10 21:00","2016/02/10 21:30","AM1","")"),
      QStringLiteral(R"("2016/02/10 21:00","2016/02/10 22:00","FM1","")")},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:30:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__FM1.wma"}},
    {"a weekly reservation across midnight stops the next day",
     {},
     {QStringLiteral(R"("月","23:30","00:30","FM1","night")")},
     {{"2016/02/08 23:29:59", Action::Tick, false, Kind::None, -1},
      {"2016/02/08 23:30:00", Action::Tick, true, Kind::Week, -1},
      {"2016/02/09 00:29:59", Action::Tick, true, Kind::Week, -1},
      {"2016/02/09 00:30:00", Action::Tick, false, Kind::Week, -1}},
     {"2016-02-08_23h30m__FM1.wma"}},
    {"a reservation that begins during a recording records the rest of its window once that ends",
     {AM1_2100_2200, QStringLiteral(R"("2016/02/10 21:30","2016/02/10 23:00","FM1","")")},
     {QStringLiteral(R"("水","21:45","22:15","AM2","")")},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:30:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:45:00", Action::Tick, true, Kind::Day, 2},
      // The earliest start of the two still open takes the receiver.
      {"2016/02/10 22:00:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 22:00:01", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 23:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma", "2016-02-10_22h00m__FM1.wma"}},
    {"deleting the running reservation stops it at the next tick while a later one is booked",
     {AM1_2100_2200, QStringLiteral(R"("2016/02/10 23:00","2016/02/10 23:30","FM1","")")},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:10:00", Action::DeleteDay, true, Kind::Day, 1, "2016/02/10 21:00"},
      {"2016/02/10 21:10:01", Action::Tick, false, Kind::Day, 1},
      {"2016/02/10 22:30:00", Action::Tick, false, Kind::Day, 1},
      {"2016/02/10 23:00:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 23:30:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma", "2016-02-10_23h00m__FM1.wma"}},
    {"a line that sorts first, booked during a recording, neither cuts it nor is recorded",
     {AM1_2100_2200},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:10:00", Action::AddDayLine, true, Kind::Day, 2,
       R"("2016/02/10 20:00","2016/02/10 20:30","FM1","")"},
      {"2016/02/10 21:10:01", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:59:59", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma"}},
    {"a recording stopped by the user in its first minute is not started again",
     {AM1_2100_2200},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:00:10", Action::ManualStop, false, Kind::Day, 1},
      {"2016/02/10 21:00:11", Action::Tick, false, Kind::Day, 1},
      {"2016/02/10 21:30:00", Action::Tick, false, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma"}},
    {"the record button during a scheduled recording is refused; the recording stops at its end",
     {AM1_2100_2200},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:20:00", Action::Manual, true, Kind::Day, 1},
      {"2016/02/10 22:00:00", Action::Tick, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma"}},
    {"a manual recording is not stopped by the tick, only by its user or a scheduled start",
     {QStringLiteral(R"("2016/02/10 21:00","2016/02/10 21:01","AM1","")"),
      QStringLiteral(R"("2016/02/10 21:10","2016/02/10 21:20","AM2","")")},
     {},
     {{"2016/02/10 21:00:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:01:00", Action::Tick, false, Kind::Day, 1},
      {"2016/02/10 21:05:00", Action::Manual, true, Kind::Day, 1},
      {"2016/02/10 21:05:01", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:09:59", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:10:00", Action::Tick, true, Kind::Day, 1},
      {"2016/02/10 21:20:00", Action::Tick, false, Kind::Day, 0},
      {"2016/02/10 21:30:00", Action::Manual, true, Kind::Day, 0},
      {"2016/02/10 21:59:00", Action::Tick, true, Kind::Day, 0},
      {"2016/02/10 21:59:30", Action::ManualStop, false, Kind::Day, 0}},
     {"2016-02-10_21h00m__AM1.wma", "2016-02-10_21h05m__AM1.wma", "2016-02-10_21h10m__AM2.wma",
      "2016-02-10_21h30m__AM2.wma"}},
    {"a line that does not parse is kept and never started, and hides no later line",
     {QStringLiteral(R"("2016/02/10 21:00","AM1")"),
      QStringLiteral(R"("2016/02/10 21:30","2016/02/10 21:31","FM1","")")},
     {QStringLiteral(R"("水","21:00","AM1")")},
     {{"2016/02/10 21:00:00", Action::Tick, false, Kind::None, 2},
      {"2016/02/10 21:30:00", Action::Tick, true, Kind::Day, 2},
      {"2016/02/10 21:31:00", Action::Tick, false, Kind::Day, 1},
      {"2016/02/10 23:00:00", Action::Tick, false, Kind::Day, 1}},
     {"2016-02-10_21h30m__FM1.wma"}},
};

// Lets googletest name a failing case by its sentence instead of dumping the struct's bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// Carries nothing but the Case parameter; each run builds its own fixture.
class RecordingSchedule : public ::testing::TestWithParam<Case>
{
};

TEST_P(RecordingSchedule, FollowsTheReservations)
{
    const Case &c = GetParam();
    // A fresh fixture and fresh files for every case, so no state crosses cases.
    CoreFixture f;
    SchedulerCore core(c.day, c.week, f);
    ASSERT_TRUE(core.started);
    RecordingScheduler &scheduler = core.scheduler();
    for (const Step &step : c.steps) {
        // Every failure below reports the time of the step it happened in.
        SCOPED_TRACE(step.at);
        switch (step.action) {
        case Action::Tick: {
            // Taken before the tick so that a step which starts a recording can be told apart from
            // one that continues it.
            const bool wasRecording = scheduler.IsRecording();
            // Receiver reports up to here belong to earlier steps; mid(before) later picks out
            // only this tick's.
            const qsizetype before = f.reports().size();
            int tunes = 0;
            // Counts tuner state changes during this step only. It is disconnected below, because
            // the lambda refers to the local counter.
            const QMetaObject::Connection counting = QObject::connect(
                &f.core->tuner(), &Tuner::playerStateChanged, [&] { ++tunes; });
            f.clock.setNow(at(step.at));
            scheduler.timRec_Timer();
            // Read straight after timRec_Timer returns, before any event-loop wait, so only tuning
            // done inside the call itself is counted.
            const int tunesRightAfter = tunes;
            ASSERT_TRUE(f.settleReceiver());
            // The receiver traffic of the first tuning, once the receiver has settled.
            const QList<QByteArray> firstTune = f.reports().mid(before);
            ASSERT_TRUE(waitUntil([&] { return !scheduler.tickRunning(); }, 15000)) << "the tick did not end";
            // Only for a tick that turns recording on; ticks that continue or stop a recording are
            // not checked for tuning.
            if (step.recording && !wasRecording) {
                // Tuned twice; the second command waits for the pause, and the tick
                // does not wait for it.
                EXPECT_EQ(tunesRightAfter, 1) << "the tick held the main thread through the tuning pause";
                ASSERT_FALSE(firstTune.isEmpty());
                ASSERT_TRUE(f.settleReceiver());
                // The last report of the first tuning must occur at least twice by now, showing
                // that the delayed second command arrived as well.
                EXPECT_GE(f.reports().mid(before).count(firstTune.last()), 2) << "the receiver was not tuned twice";
            }
            QObject::disconnect(counting);
            break;
        }
        case Action::Manual:
            f.clock.setNow(at(step.at));
            scheduler.ManualRecording();
            // A manual start completes later; the step waits up to 15 s for Command3Enabled before
            // the checks below run.
            ASSERT_TRUE(waitUntil([&] { return f.core->encodingRun().Command3Enabled(); }, 15000));
            break;
        case Action::ManualStop:
            f.clock.setNow(at(step.at));
            // A stop is checked at once, with no wait.
            scheduler.ManualRecordingStop();
            break;
        case Action::AddDayLine: {
            f.clock.setNow(at(step.at));
            // The whole file is rewritten with the new line at the end, as a hand edit would leave
            // it.
            QStringList lines = core.dayFileLines();
            lines << QString::fromUtf8(step.line);
            SchedulerCore::writeLines(f.core->reservations().dayPath(), lines);
            // A hand edit within the second of the last write keeps the stamp: say so.
            Q_EMIT f.core->reservations().changed();
            break;
        }
        case Action::DeleteDay:
            f.clock.setNow(at(step.at));
            // Deletes by start text only; the running reservation goes from the file, and the next
            // tick must stop its recording.
            f.core->reservations().RemoveRecorded(QString::fromUtf8(step.line));
            break;
        }
        // Checked after every kind of action, not only after ticks.
        EXPECT_EQ(scheduler.IsRecording(), step.recording);
        EXPECT_EQ(f.core->status().recording, step.recording);
        EXPECT_EQ(f.core->encodingRun().IsEncoding(), step.recording);
        EXPECT_EQ(scheduler.RecordingKind(), step.kind);
        // -1 skips the check, as in the weekly case across midnight, which has no day file lines.
        if (step.dayLines >= 0) {
            EXPECT_EQ(core.dayFileLines().size(), step.dayLines) << core.dayFileLines().join('\n').toStdString();
        }
    }
    // An exact match, so a recording that should not have been made fails the case as surely as a
    // missing one.
    EXPECT_EQ(core.recordings(), c.files);
    // Every file has its record.
    const QString recorded = QString::fromUtf8(readFile(f.home.filePath("recorded.ini")));
    for (const QString &file : c.files)
        EXPECT_TRUE(recorded.contains(QLatin1Char('[') + file + QLatin1Char(']'))) << recorded.toStdString();
    // Nothing was shown to the user at any point in the case.
    EXPECT_EQ(core.f.ui.texts(), QStringList());
}

// Tests are named by index, because googletest names allow only letters, digits and underscores,
// and the case sentences contain spaces.
INSTANTIATE_TEST_SUITE_P(Ticks, RecordingSchedule, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::to_string(info.index); });

} // namespace

namespace {

// The disk of the program folder and the recordings fills during a recording: the
// encoder says so once and goes on, the recording stops at its end, the reservation
// files stay as they were, and a removal that cannot be written is not retried
// every second.
TEST(RecordingOnAFullDisk, SaysSoOnceStopsAtItsEndAndKeepsTheReservationFiles)
{
    // Declared before the disk and the scheduler core, so it is destroyed after both.
    CoreFixture f;
    // Mounts a small disk over the fixture's home folder, which holds the recordings and the
    // reservation files.
    SmallDisk disk(f.home.path());
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // Besides the running AM1 line, an FM1 window that passes during the recording and a later
    // weekly line, so the day file still has a line to keep.
    SchedulerCore core({AM1_2100_2200, QStringLiteral(R"("2016/02/10 21:30","2016/02/10 21:40","FM1","")")},
                       {QStringLiteral(R"("水","23:00","23:30","AM2","")")}, f, openFastTone);
    ASSERT_TRUE(core.started);
    const QString dayPath = f.core->reservations().dayPath();
    const QString weekPath = f.core->reservations().weekPath();
    // Byte snapshots taken before anything can be written; both files must still match them at the
    // end.
    const QByteArray dayBefore = readFile(dayPath);
    const QByteArray weekBefore = readFile(weekPath);
    // The clear password of the fixture is hashed and stored at start-up: let it land.
    ASSERT_TRUE(waitUntil([&] { return f.store().ReadSetting("Auth", "Pass") != QLatin1String("secret"); }));
    // The disk is filled only after the settings write has landed, so that write does not fail.
    ASSERT_TRUE(disk.fillUpTo(64 * 1024));
    // The rewrite of a reservation file fails even if finishing the recording's file
    // gives pages back: by the full disk, or else just before its rename.
    f.core->reservations().setBeforeRenameForTest([] { return false; });

    // Captures begin before the start, so every message of the run is counted.
    LogCapture encoderLog("encoder");
    LogCapture recordingLog("recording");
    LogCapture settingsLog("settings");
    ASSERT_TRUE(core.tickAt(at("2016/02/10 21:00:00")));
    ASSERT_TRUE(core.scheduler().IsRecording());
    ASSERT_TRUE(f.core->encodingRun().IsEncoding());
    // Up to 30 s for the first write error, since the fast tone fills the disk quickly.
    EXPECT_TRUE(waitUntil([&] { return encoderLog.count(QStringLiteral("cannot write")) > 0; }, 30000));
    waitUntil([] { return false; }, 1500); // time for further write errors
    // After a further 1.5 s there is still exactly one message, so the encoder does not repeat it
    // on every failed write.
    EXPECT_EQ(encoderLog.count(QStringLiteral("cannot write")), 1) << encoderLog.lines().join('\n').toStdString();
    EXPECT_TRUE(f.core->encodingRun().IsEncoding()) << "the broadcast goes on";

    ASSERT_TRUE(core.tickAt(at("2016/02/10 22:00:00")));
    // Extra ticks after the end give a per-second retry the chance to show up in the counts
    // checked below.
    for (const char *later : {"2016/02/10 22:00:01", "2016/02/10 22:00:02", "2016/02/10 22:00:03"})
        ASSERT_TRUE(core.tickAt(at(later)));
    EXPECT_FALSE(core.scheduler().IsRecording());
    EXPECT_FALSE(f.core->status().recording);
    EXPECT_FALSE(f.core->encodingRun().IsEncoding());
    EXPECT_EQ(f.ui.texts(), QStringList());

    // The rewrite failed, so both files are unchanged byte for byte.
    EXPECT_EQ(readFile(dayPath), dayBefore);
    EXPECT_EQ(readFile(weekPath), weekBefore);
    // Both are gone from memory, which is the truth; the file's failed rewrite is told
    // once, and nothing is retried every second.
    waitUntil([&] { return settingsLog.count(QStringLiteral("cannot write ") + dayPath) > 0; });
    EXPECT_EQ(settingsLog.count(QStringLiteral("cannot write ") + dayPath), 1)
        << settingsLog.lines().join('\n').toStdString();
    // Two windows ended: AM1 by recording, FM1 unrecorded while AM1 held the receiver.
    EXPECT_EQ(recordingLog.count(QStringLiteral("is over")), 2) << recordingLog.lines().join('\n').toStdString();
    EXPECT_EQ(recordingLog.count(QStringLiteral("passed over until the file changes")), 0);
    EXPECT_EQ(encoderLog.count(QStringLiteral("cannot write")), 1);

    // The core is shut down and destroyed here, before the disk; otherwise it would be destroyed
    // with the fixture after the disk is already gone.
    f.core->shutdown();
    f.core.reset();
}

} // namespace

namespace {

// Back-to-back reservations with sleep after a recording and no wake-up: the one
// that starts in the tick of the other's end keeps the computer awake, and so does
// one that starts during the countdown.
TEST(SleepAfterARecording, NeverWhileTheNextRecordingRuns)
{
    CoreFixture f;
    // Sleep after a recording on, wake-up off.
    f.store().WriteSetting("Power", "Sleep", QStringLiteral("1"));
    f.store().WriteSetting("Power", "WakeUp", QStringLiteral("0"));
    // The 20:00 AM2 window has already passed by the first tick; AM1 and FM1 are back to back at
    // 22:00.
    SchedulerCore core({QStringLiteral(R"("2016/02/10 20:00","2016/02/10 20:01","AM2","")"), AM1_2100_2200,
                        QStringLiteral(R"("2016/02/10 22:00","2016/02/10 23:00","FM1","")")},
                       {}, f);
    ASSERT_TRUE(core.started);
    PowerController &power = f.core->power();

    // The first tick drops the past AM2 window and starts AM1.
    ASSERT_TRUE(core.tickAt(at("2016/02/10 21:00:00")));
    // This one tick ends AM1 and starts FM1, which is the moment when sleep must not be asked for.
    ASSERT_TRUE(core.tickAt(at("2016/02/10 22:00:00")));
    EXPECT_TRUE(core.scheduler().IsRecording());
    EXPECT_FALSE(power.countdownRunning()) << "sleep was asked for while the next recording starts";

    // FM1 ends with nothing left booked, so the countdown starts.
    ASSERT_TRUE(core.tickAt(at("2016/02/10 23:00:00")));
    EXPECT_FALSE(core.scheduler().IsRecording());
    EXPECT_TRUE(power.countdownRunning()) << "the last recording of the evening ends in sleep";

    // A booking whose window is open starts during the countdown and ends it.
    test::bookOneTime(f.core->reservations(), "2016/02/10", "23:00", "23:30", "V2");
    // Five seconds into the open 23:00 window, the tick starts the new booking during the
    // countdown.
    ASSERT_TRUE(core.tickAt(at("2016/02/10 23:00:05")));
    EXPECT_TRUE(core.scheduler().IsRecording());
    EXPECT_TRUE(power.SleepCancelled());
    EXPECT_FALSE(power.countdownRunning());
    EXPECT_EQ(core.recordings(), QStringList({"2016-02-10_21h00m__AM1.wma", "2016-02-10_22h00m__FM1.wma",
                                              "2016-02-10_23h00m__AM2.wma"}));
    // Shut down before the fixture goes out of scope.
    f.core->shutdown();
}

// Pages that book or delete do not put off the next tick: a tick a second, however
// busy the reservation page is.
TEST(SchedulerTicks, BookingsDoNotRearmTheTick)
{
    CoreFixture f;
    SchedulerCore core({}, {}, f);
    ASSERT_TRUE(core.started);
    // The scheduler's per-second timer, read directly to see whether a change restarted it.
    QTimer &tick = core.scheduler().timRec;
    ReservationFiles &files = f.core->reservations();
    // Two bookings and the two removals that undo them, so both lists end empty.
    const std::vector<std::function<void()>> changes = {
        [&] { test::bookOneTime(files, "2016/02/11", "08:00", "09:00", "V1"); },
        [&] { test::bookWeekly(files, {"ON", "", "", "", "", "", ""}, "08:00", "09:00", "V1"); },
        [&] { files.RemoveRecorded(QStringLiteral("2016/02/11 08:00")); },
        [&] { files.RemoveWeekReservation(QStringLiteral("日"), QStringLiteral("08:00")); },
    };
    for (const auto &change : changes) {
        // Waits until under 700 ms remain, so a restart to a full second would show as a rise. For
        // example, from 650 ms remaining, a restart would read about 1000.
        ASSERT_TRUE(waitUntil([&] { return tick.isActive() && tick.remainingTime() < 700; }, 3000));
        const int before = tick.remainingTime();
        change();
        EXPECT_TRUE(tick.isActive());
        // The timer may only have run down; any increase means the change restarted it.
        EXPECT_LE(tick.remainingTime(), before) << "the change started the tick's second again";
    }
    EXPECT_EQ(files.DayLines(), QStringList());
    EXPECT_EQ(files.WeekLines(), QStringList());
}

} // namespace
