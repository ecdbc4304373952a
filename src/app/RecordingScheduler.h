#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace korvanet {

class Clock;
class EncodingRun;
class ReservationFiles;
class Settings;
class StatusBoard;
class Tuner;

// What the scheduler asks of the power part: the next wake-up, the task that wakes
// the computer for it, and sleep. Any hook may be empty.
struct PowerHooks
{
    // The moment of the next wake-up; far ahead when no reservation is left (the
    // wake-up task then only clears the previous one).
    std::function<QDateTime()> GetNearestResumeDate;
    std::function<void(const QDateTime &resume)> AddResumeTask;
    std::function<void()> SuspendComputer;
};

// Turns the reservations into recordings: `timCheckReserve` keeps the two lists in
// step with the reservation files, `timRec` starts and stops recordings once a
// second. Also the manual recording of the player window.
//
// A manual recording is left alone by the scheduled stop tests: it ends when the
// user stops it, when a scheduled recording starts, or with the program.
//
// Main thread. A tick never waits: the pause between the two tuning commands and
// the capture device's open are continuations, and `timRec` stays off until the
// tick has run to its end.
class RecordingScheduler : public QObject
{
    Q_OBJECT
public:
    enum class Kind { None, Day, Week };

    RecordingScheduler(Settings &settings, ReservationFiles &files, EncodingRun &run, Tuner &tuner,
                       StatusBoard &status, const Clock &clock, PowerHooks power = {},
                       QObject *parent = nullptr);
    ~RecordingScheduler() override;

    // Start-up enables both timers; shutdown disables them for good.
    void start();
    void stop();

    // The two ticks; tests call them with the clock set.
    void timCheckReserve_Timer();
    void timRec_Timer();
    // A `timRec` tick has not run to its end yet.
    bool tickRunning() const { return m_inTick; }

    // The player window's record and stop-recording buttons.
    void ManualRecording();
    void ManualRecordingStop();

    bool IsRecording() const;
    bool IsManualRecording() const;
    Kind RecordingKind() const { return m_kind; }
    const QString &RecordingEnd() const { return m_recordingEnd; }
    // The one-time lines sorted (earliest start first) and the weekly lines.
    const QStringList &List1() const { return m_list1; }
    const QStringList &List2() const { return m_list2; }

    // The pause between the two tuning commands of a start (about 100 ms).
    static constexpr int TuningPauseMs = 100;
    // How long a start waits for the capture device before the tick goes on.
    static constexpr int StartOutcomeLimitMs = 10000;

    QTimer timRec;
    QTimer timCheckReserve;

Q_SIGNALS:
    // A `timRec` tick has run to its end.
    void tickFinished();

private:
    struct Planned
    {
        QString start;
        QString station;
        QString title;
    };

    void startSequence(Kind kind, const Planned &reservation, std::function<void()> done);
    void stopSequence(Kind kind);
    void startArchiving(bool manual, std::function<void()> done);
    void onStartOutcome(bool ok);
    void finishTick();
    void dropDayReservation(const QString &start);
    void planWakeUp(bool &taskSet);
    void setRecording(bool on);

    Settings &m_settings;
    ReservationFiles &m_files;
    EncodingRun &m_run;
    Tuner &m_tuner;
    StatusBoard &m_status;
    const Clock &m_clock;
    PowerHooks m_power;

    QStringList m_list1;
    QStringList m_list2;
    QString m_dayStamp;
    QString m_weekStamp;
    Kind m_kind = Kind::None;
    QString m_recordingEnd;
    bool m_running = false;
    bool m_inTick = false;
    // Counts starts and stops: a start's pause that a stop overtook does not go on.
    quint64 m_sequence = 0;
    // What runs once the start under way has its outcome (or waited too long).
    std::function<void()> m_afterStart;
    bool m_manualStart = false;
    QTimer m_startLimit;
};

} // namespace korvanet
