// Power on a logind stand-in (python3-dbusmock on a private system bus) and a fake
// RTC below the system root: the sleep inhibitor, sleep after a recording, the wake
// alarm, the sleep command and the tick after a wake-up.
#include "CoreFixture.h"
#include "LogindStandIn.h"
#include "TestSupport.h"

#include "app/RecordingScheduler.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "power/PowerController.h"
#include "base/ShiftJis.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Whatever input is asked for, a lavfi 1 kHz sine is opened instead. arealtime paces it at real
// speed, so a recording runs without audio hardware. sampleRate and channels are passed through.
std::unique_ptr<CaptureDevice> openTone(const CaptureInput &, int sampleRate, int channels,
                                        const std::atomic<bool> &stop)
{
    const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100,arealtime"};
    return OpenCaptureDevice(tone, sampleRate, channels, stop);
}

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

// One reserve_day.dat line: the quoted start and end, a fixed "AM1" and an empty fourth field,
// ending in CRLF.
QByteArray dayLine(const char *start, const char *end)
{
    return QByteArray("\"") + start + "\",\"" + end + "\",\"AM1\",\"\"\r\n";
}

// A core on a logind stand-in, a fake RTC and a tone for a capture device.
class PowerCore
{
public:
    explicit PowerCore(const QByteArray &logindParameters = "{}",
                       std::function<void(SettingsStore &)> settings = {}, const QByteArray &dayFile = {})
        : logind(logindParameters)
    {
        f.openCapture = openTone;
        // One minute before the 12:00 reservations the tests use.
        f.clock.setNow(at("2016/02/10 11:59:00"));
        SettingsStore store = f.store();
        store.WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
        QDir(f.home.path()).mkpath(QStringLiteral("rec"));
        store.WriteSetting("Files", "Location", f.home.filePath("rec"));
        if (settings)
            settings(store);
        // The file is written even when dayFile is empty, so the scheduler always finds a
        // reservations file.
        writeFile(f.home.filePath("reserve_day.dat"), dayFile);
        // The RTC's wakealarm is a plain file under the fake system root, so the test can read
        // back what was written.
        QDir(f.hidRoot.path()).mkpath(QStringLiteral("sys/class/rtc/rtc0"));
        writeFile(alarmPath(), "");
        started = logind.ready() && f.start() == std::nullopt;
        if (started) {
            // Each countdown step lasts 1 ms, so a sleep countdown ends well within the tests'
            // waits.
            power().setCountdownStepMs(1);
            // A first reservation check sets the wake alarm from dayFile before any test step.
            scheduler().timCheckReserve_Timer();
        }
    }

    QString alarmPath() const { return QDir(f.hidRoot.path()).filePath("sys/class/rtc/rtc0/wakealarm"); }
    QByteArray alarm() const { return readFile(alarmPath()).trimmed(); }
    PowerController &power() { return f.core->power(); }
    RecordingScheduler &scheduler() { return f.core->scheduler(); }

    // Sets the fake clock, runs one scheduler tick, and waits up to 15 s for its work to end; it
    // returns false on a timeout.
    bool tickAt(const QDateTime &when)
    {
        f.clock.setNow(when);
        scheduler().timRec_Timer();
        return waitUntil([&] { return !scheduler().tickRunning(); }, 15000);
    }

    LogindStandIn logind;
    CoreFixture f;
    bool started = false;
};

// "what who why mode" as inhibitors() joins them: a sleep lock held by Korvanet in block mode.
const QString Inhibitor = QStringLiteral("sleep Korvanet 録音中 block");

} // namespace

TEST(Power, SleepIsRefusedWhileARecordingRuns)
{
    const struct
    {
        const char *denySleep;
        bool refused;
    } cases[] = {{"1", true}, {"0", false}};
    for (const auto &c : cases) {
        PowerCore core("{}", [&](SettingsStore &s) { s.WriteSetting("Power", "DenySleep", QLatin1String(c.denySleep)); });
        ASSERT_TRUE(core.started) << c.denySleep;
        QSignalSpy started(&core.f.core->encodingRun(), &EncodingRun::startFinished);
        core.scheduler().ManualRecording();
        ASSERT_TRUE(started.wait(15000)) << c.denySleep;
        if (c.refused) {
            EXPECT_TRUE(waitUntil([&] { return core.logind.inhibitors() == QStringList{Inhibitor}; }, 5000))
                << core.logind.inhibitors().join('|').toStdString();
            // The lock is the program's once logind's answer has come back to it.
            EXPECT_TRUE(waitUntil([&] { return core.power().PowerHooked(); }, 5000));
        } else {
            QTest::qWait(300); // an Inhibit call, had there been one, has arrived by now
            EXPECT_FALSE(core.logind.called("Inhibit"));
        }
        core.scheduler().ManualRecordingStop();
        // Stopping the recording releases the lock, and PowerHooked() is false again.
        EXPECT_TRUE(waitUntil([&] { return core.logind.inhibitors().isEmpty(); }, 5000)) << c.denySleep;
        EXPECT_FALSE(core.power().PowerHooked());
    }
}

TEST(Power, SleepsAfterAScheduledRecordingOnlyWhenTheWakeUpIsFarEnough)
{
    // With Resume/Before unset, the wake moment is three minutes before the next start. 12:06
    // gives 12:03, two minutes after the 12:01 end, so the computer sleeps. 12:05 gives 12:02,
    // only one minute after, so there is no countdown and no alarm is written.
    const struct Case
    {
        const char *name;
        const char *kind;       // Power/HibernOrSuspend
        QByteArray logind;      // the stand-in's parameters
        const char *nextStart;  // the reservation after the recorded one
        bool cancel;
        const char *sleptBy;    // the method called on the stand-in, or "" for none
        const char *alarm;      // the wake alarm after the recording, as local time
    } cases[] = {
        {"hibernates", "", "{}", "2016/02/10 12:06", false, "Hibernate", "2016/02/10 12:03:00"},
        {"Hibern hibernates", "Hibern", "{}", "2016/02/10 12:06", false, "Hibernate", "2016/02/10 12:03:00"},
        {"suspends", "Suspend", "{}", "2016/02/10 12:06", false, "Suspend", "2016/02/10 12:03:00"},
        {"wake-up 1 minute ahead: stays awake", "", "{}", "2016/02/10 12:05", false, "", nullptr},
        {"cancelled: stays awake", "", "{}", "2016/02/10 12:06", true, "", "2016/02/10 12:03:00"},
        {"CanHibernate no: stays awake", "", R"({"CanHibernate": "no"})", "2016/02/10 12:06", false, "",
         "2016/02/10 12:03:00"},
    };
    for (const Case &c : cases) {
        PowerCore core(
            c.logind,
            [&](SettingsStore &s) {
                s.WriteSetting("Power", "Sleep", QStringLiteral("1"));
                s.WriteSetting("Power", "WakeUp", QStringLiteral("1"));
                s.WriteSetting("Power", "HibernOrSuspend", QLatin1String(c.kind));
            },
            dayLine("2016/02/10 12:00", "2016/02/10 12:01") + dayLine(c.nextStart, "2016/02/10 12:30"));
        ASSERT_TRUE(core.started) << c.name;
        QSignalSpy countdown(&core.power(), &PowerController::countdownStarted);
        QSignalSpy ended(&core.power(), &PowerController::countdownEnded);
        // The countdown is cancelled partway, at step 50.
        if (c.cancel)
            QObject::connect(&core.power(), &PowerController::countdownProgress, &core.power(),
                             [&core](int step) { if (step == 50) core.power().cancelSleep(); });
        // The 12:00 tick starts the first reservation and the 12:01 tick ends it, which leads on
        // to the sleep decision.
        ASSERT_TRUE(core.tickAt(at("2016/02/10 12:00:00"))) << c.name;
        ASSERT_TRUE(core.f.core->encodingRun().IsEncoding()) << c.name;
        ASSERT_TRUE(core.tickAt(at("2016/02/10 12:01:00"))) << c.name;
        EXPECT_FALSE(core.f.core->encodingRun().IsEncoding()) << c.name;

        // The alarm file holds the wake moment in epoch seconds; a null alarm expects the file
        // never to have been written.
        const QByteArray alarm = c.alarm ? QByteArray::number(at(c.alarm).toSecsSinceEpoch()) : QByteArray();
        EXPECT_EQ(core.alarm(), alarm) << c.name;
        if (QLatin1String(c.sleptBy).isEmpty()) {
            if (c.alarm) { // the countdown ran to its end (or its cancel), then nothing
                // The countdown may end before the spy starts waiting, so a count already at 1 is
                // accepted.
                ASSERT_TRUE(ended.wait(5000) || ended.count() == 1) << c.name;
                QTest::qWait(300);
            } else {
                EXPECT_EQ(countdown.count(), 0) << c.name;
            }
            EXPECT_FALSE(core.logind.called("Hibernate")) << c.name;
            EXPECT_FALSE(core.logind.called("Suspend")) << c.name;
        } else {
            EXPECT_TRUE(waitUntil([&] { return core.logind.called(QLatin1String(c.sleptBy)); }, 5000))
                << c.name << ": " << core.logind.calls().join('|').toStdString();
            // dbusmock logs the sleep method's single boolean argument, which must be False.
            EXPECT_TRUE(core.logind.called(QLatin1String(c.sleptBy) + QStringLiteral(" False")))
                << core.logind.calls().join('|').toStdString();
        }
        // Every case that writes an alarm runs one countdown, whether it ends in sleep, a cancel
        // or logind refusing.
        EXPECT_EQ(countdown.count(), c.alarm ? 1 : 0) << c.name;
    }
}

TEST(Power, SleepIsNeverRequestedWhileARecordingRuns)
{
    // logind lets the inhibitor's own user sleep anyway: the countdown's end checks.
    PowerCore core("{}", [](SettingsStore &s) { s.WriteSetting("Power", "DenySleep", QStringLiteral("1")); });
    ASSERT_TRUE(core.started);
    QSignalSpy started(&core.f.core->encodingRun(), &EncodingRun::startFinished);
    core.scheduler().ManualRecording();
    ASSERT_TRUE(started.wait(15000));
    QSignalSpy ended(&core.power(), &PowerController::countdownEnded);
    QSignalSpy progress(&core.power(), &PowerController::countdownProgress);
    LogCapture log("power");
    // The countdown starts despite the recording and runs all its steps; the check against the
    // running recording comes only at its end.
    core.power().SuspendComputer();
    ASSERT_TRUE(ended.wait(5000));
    // The last progress step equals CountdownSteps, so the countdown reached its end and was not
    // cut short.
    EXPECT_EQ(progress.last().at(0).toInt(), PowerController::CountdownSteps);
    QTest::qWait(300); // a sleep call, had there been one, has arrived by now
    EXPECT_FALSE(core.logind.called("Hibernate")) << core.logind.calls().join('|').toStdString();
    EXPECT_FALSE(core.logind.called("Suspend"));
    EXPECT_EQ(log.count(QStringLiteral("a recording runs: sleep is not requested")), 1)
        << log.lines().join('|').toStdString();
    EXPECT_TRUE(core.f.core->encodingRun().IsEncoding());
    core.scheduler().ManualRecordingStop();
}

TEST(Power, ARecordingStartCancelsTheSleepCountdown)
{
    // Back-to-back reservations with sleep on and wake-up off: the second one starts in
    // the tick of the first one's end, so no countdown begins; a countdown under way
    // (the sleep command's) ends when a recording starts.
    PowerCore core(
        "{}",
        [](SettingsStore &s) {
            s.WriteSetting("Power", "Sleep", QStringLiteral("1"));
            s.WriteSetting("Power", "WakeUp", QStringLiteral("0"));
        },
        dayLine("2016/02/10 12:00", "2016/02/10 12:01") + dayLine("2016/02/10 12:01", "2016/02/10 12:30"));
    ASSERT_TRUE(core.started);
    // Long enough that only the start can end it within the test.
    core.power().setCountdownStepMs(1000);
    QSignalSpy countdown(&core.power(), &PowerController::countdownStarted);
    QSignalSpy ended(&core.power(), &PowerController::countdownEnded);
    ASSERT_TRUE(core.tickAt(at("2016/02/10 12:00:00")));
    ASSERT_TRUE(core.f.core->encodingRun().IsEncoding());
    ASSERT_TRUE(core.tickAt(at("2016/02/10 12:01:00"))); // the first one ends, the second one starts
    ASSERT_TRUE(waitUntil([&] { return core.f.core->encodingRun().IsEncoding(); }, 15000));
    EXPECT_TRUE(core.scheduler().IsRecording());
    // The second reservation started in the same tick as the first one's end, so no countdown
    // began.
    EXPECT_EQ(countdown.count(), 0);

    LogCapture log("power");
    core.power().SuspendComputer();
    ASSERT_TRUE(core.power().countdownRunning());
    // Called directly here, the cancel ends the countdown at once: ended counts 1 without any
    // wait.
    core.power().cancelSleepForRecording();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(core.power().countdownRunning());
    EXPECT_EQ(log.count(QStringLiteral("a recording starts: sleep cancelled")), 1)
        << log.lines().join('|').toStdString();
    EXPECT_FALSE(core.logind.called("Hibernate")) << core.logind.calls().join('|').toStdString();

    // Without a countdown a start changes nothing.
    core.power().cancelSleepForRecording();
    // With no countdown running, the second call emits nothing more.
    EXPECT_EQ(ended.count(), 1);
}

TEST(Power, TheWakeAlarmFollowsTheReservationsPage)
{
    // Before 5 puts the wake moment five minutes ahead of a start.
    PowerCore core("{}", [](SettingsStore &s) {
        s.WriteSetting("Power", "WakeUp", QStringLiteral("1"));
        s.WriteSetting("Resume", "Before", QStringLiteral("5"));
    });
    ASSERT_TRUE(core.started);
    // The reservations page form adds a single recording from 2016/02/11 08:00 to 09:00. The
    // button label is sent in Shift_JIS and percent-encoded.
    const QByteArray add = "R1=Single&Year=2016&Month=02&Date=11&Hour=08&Min=00&HourE=09&MinE=00&R2=V2&T1=&B1="
                           + toShiftJis(QStringLiteral("追加")).toPercentEncoding();
    core.f.post(QStringLiteral("/reserves.asp"), add);
    // The check brings the alarm up to date with the page: 08:00 less 5 minutes gives 07:55.
    core.scheduler().timCheckReserve_Timer();
    EXPECT_EQ(core.alarm(), QByteArray::number(at("2016/02/11 07:55:00").toSecsSinceEpoch()));

    // A reservation is removed by its start moment as the key.
    const QByteArray remove = "Reserve=" + QByteArray("2016/02/11 08:00").toPercentEncoding() + "&B1="
                              + toShiftJis(QStringLiteral("削除")).toPercentEncoding();
    core.f.post(QStringLiteral("/reserves.asp"), remove);
    core.scheduler().timCheckReserve_Timer();
    // With nothing reserved, the alarm is cleared by writing 0.
    EXPECT_EQ(core.alarm(), QByteArray("0"));
}

TEST(Power, AWakeUpRunsTheSchedulerTickAtOnce)
{
    PowerCore core;
    ASSERT_TRUE(core.started);
    // With the timer stopped, any tick seen has to come from the wake-up signal.
    core.scheduler().timRec.stop(); // only a wake-up may tick now
    QSignalSpy ticks(&core.scheduler(), &RecordingScheduler::tickFinished);
    // true is the going-to-sleep half of the signal, and false is the wake-up half.
    core.logind.emitPrepareForSleep(true);
    QTest::qWait(300);
    EXPECT_EQ(ticks.count(), 0); // going to sleep is no reason to tick
    core.logind.emitPrepareForSleep(false);
    EXPECT_TRUE(ticks.wait(5000));
}

TEST(Power, TheSleepCommandAsksWhileRecording)
{
    for (const bool yes : {false, true}) {
        PowerCore core;
        ASSERT_TRUE(core.started);
        QSignalSpy started(&core.f.core->encodingRun(), &EncodingRun::startFinished);
        core.scheduler().ManualRecording();
        ASSERT_TRUE(started.wait(15000));
        QSignalSpy countdown(&core.power(), &PowerController::countdownStarted);
        // The fake UI takes this queued answer for its question and records the question's text.
        core.f.ui.answers.push_back(yes);
        core.power().MSleep_Click();
        EXPECT_EQ(core.f.ui.questions, QStringList{QStringLiteral("録音中です。録音を終了して休止にしますか？")});
        // A yes ends the recording, starts the countdown and, with the default sleep kind,
        // hibernates. A no leaves the recording running, so it is stopped by hand.
        EXPECT_EQ(core.scheduler().IsRecording(), !yes);
        EXPECT_EQ(core.f.core->encodingRun().IsEncoding(), !yes);
        EXPECT_EQ(countdown.count(), yes ? 1 : 0);
        if (yes) {
            EXPECT_TRUE(waitUntil([&] { return core.logind.called("Hibernate"); }, 5000));
        } else {
            core.scheduler().ManualRecordingStop();
        }
    }
}
