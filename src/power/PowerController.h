#pragma once

#include "power/Logind.h"
#include "power/ResumeDate.h"
#include "power/RtcWakeAlarm.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace korvanet {

class Clock;
class Settings;
class Ui;

// What the sleep command asks of the recording side, which lives above this folder,
// before the computer sleeps.
class RecordingBeforeSleep
{
public:
    virtual ~RecordingBeforeSleep() = default;
    // A recording runs: the sleep command asks before it ends it.
    virtual bool recordingRuns() const = 0;
    virtual void stopRecording() = 0;
    // Ends the run that encodes, if one does.
    virtual void stopRunBeforeSleep() = 0;
};

// The start of the next booked recording; the reservations live above this folder.
class RecordingCalendar
{
public:
    virtual ~RecordingCalendar() = default;
    virtual std::optional<QDateTime> nextRecordingStart(const QDateTime &now) const = 0;
};

// Power for timer recordings: sleep is refused while a recording is written, the
// RTC wakes the computer before the next reservation, and after a recording (or on
// the user's command) the computer sleeps after a cancellable countdown. Sleep is
// never requested while a recording runs: logind lets the user who holds the
// inhibitor sleep anyway. No power operation shows an error: failures go to the
// log. Main thread; the countdown is a timer, and its dialog on the desktop is a
// view of the signals below.
class PowerController : public QObject
{
    Q_OBJECT
public:
    PowerController(Settings &settings, const RecordingCalendar &calendar, const Clock &clock, Ui &ui,
                    const QString &sysroot, QObject *parent = nullptr);

    // Set once, before the sleep command can be given; without it nothing records.
    void setRecordingSide(RecordingBeforeSleep &recording) { m_recording = &recording; }

    ResumePlan GetNearestResumeDate() const;
    // Sets the wake alarm to `resume`; NoResume() only clears it.
    void AddResumeTask(const QDateTime &resume) const;

    // The countdown, then hibernation or suspend as the account dialog chose.
    void SuspendComputer();
    // The countdown's "キャンセル".
    void cancelSleep() { m_sleepCancelled = true; }
    // A recording starts: a running countdown ends at once and the computer stays
    // awake. Nothing happens without a countdown.
    void cancelSleepForRecording();
    // A recording run starts: the countdown ends, and sleep is refused while it runs
    // (when the panel says so).
    void refuseSleepForRecording();
    bool SleepCancelled() const { return m_sleepCancelled; }
    bool countdownRunning() const { return m_countdown.isActive(); }

    // The menu command and the player window's sleep button.
    void MSleep_Click();

    // The account dialog: the stored user name, else the name of the account the
    // program runs under; the kind of sleep; OK stores both (never a password: the
    // wake alarm needs none).
    QString accountUserName() const;
    bool suspendChosen() const;
    void saveAccount(const QString &user, bool suspend);

    // An archiving run starts or ends: the sleep inhibitor is taken (when the
    // panel says so) or given back.
    void HookPowerMessages();
    void UnhookPowerMessages();
    // The inhibitor lock is held.
    bool PowerHooked() const { return m_logind.inhibiting(); }

    Logind &logind() { return m_logind; }
    const RtcWakeAlarm &wakeAlarm() const { return m_alarm; }

    static constexpr int CountdownSteps = 100;
    static constexpr int CountdownStepMs = 100;
    // Tests shorten the countdown's ten seconds.
    void setCountdownStepMs(int ms) { m_countdown.setInterval(ms); }

Q_SIGNALS:
    void countdownStarted();
    void countdownProgress(int value);
    void countdownEnded();
    // The computer woke up: the scheduler ticks at once, clock displays refresh.
    void wokeUp();

private:
    void onCountdownStep();
    void sleepAfterStoppingRecording();

    Settings &m_settings;
    const RecordingCalendar &m_calendar;
    const Clock &m_clock;
    Ui &m_ui;
    Logind m_logind;
    RtcWakeAlarm m_alarm;
    RecordingBeforeSleep *m_recording = nullptr;
    QTimer m_countdown;
    int m_step = 0;
    bool m_sleepCancelled = false;
};

} // namespace korvanet
