#pragma once

#include "power/PowerController.h"
#include "recording/BookedWindow.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace korvanet {

class Clock;
class RecordingDeck;
class ReservationFiles;
class Settings;
class StatusBoard;

// Turns the reservations into recordings: `timCheckReserve` keeps the two lists in
// step with the reservation files, `timRec` starts and stops recordings once a
// second. Also the manual recording of the player window.
//
// The rules a user relies on when nobody watches:
// - A scheduled recording is the reservation it started (start, station, end,
//   title); it stops at that end, or at the next tick once that reservation is
//   deleted, and only its own one-time lines leave the file.
// - Any reservation whose window is open and which has not run in this window yet
//   is recorded from now to its end: after a restart, a late wake-up, or once the
//   recording that held the receiver ends. The log says how late.
// - Reservations of one station with the same start are one recording, to the
//   latest of their ends. Of reservations open at once the earliest start wins;
//   on equal starts a weekly one, then the later end.
// - A recording that was started, or stopped by the user, is not started again.
// - A one-time line leaves the file once its end has passed; a line that no window
//   can be made of is passed over (and logged once per change of the file).
// - A manual recording is left alone by the stop tests: it ends when the user stops
//   it, when a scheduled recording starts, or with the program. It is refused while
//   a scheduled recording runs.
//
// Power, when given, sets the wake-up for the next reservation, puts the computer
// to sleep after a recording, and a recording's start cancels a sleep countdown;
// the sleep command in turn stops the recording through this.
//
// Main thread. A tick never waits: the pause between the two tuning commands and
// the capture device's open are the deck's continuations, and `timRec` stays off
// until the tick has run to its end.
class RecordingScheduler : public QObject, public RecordingBeforeSleep
{
    Q_OBJECT
public:
    enum class Kind { None, Day, Week };

    RecordingScheduler(Settings &settings, ReservationFiles &files, RecordingDeck &deck, StatusBoard &status,
                       const Clock &clock, PowerController *power = nullptr, QObject *parent = nullptr);
    ~RecordingScheduler() override;

    // Start-up enables both timers; shutdown disables them for good.
    void start();
    void stop();

    // The two ticks; tests call them with the clock set.
    void timCheckReserve_Timer();
    void timRec_Timer();
    // A `timRec` tick has not run to its end yet.
    bool tickRunning() const { return m_inTick; }

    // The player window's record and stop-recording buttons. A manual recording is
    // refused (false) while a scheduled one runs.
    bool ManualRecording();
    void ManualRecordingStop();

    bool IsRecording() const;
    bool IsManualRecording() const;
    // The sleep command: the recording that runs, and the run that encodes.
    bool recordingRuns() const override { return IsRecording(); }
    void stopRecording() override { ManualRecordingStop(); }
    void stopRunBeforeSleep() override;
    // A reservation's recording runs (not a manual one).
    bool IsScheduledRecording() const { return m_current.has_value(); }
    Kind RecordingKind() const { return m_kind; }
    // The reservation the scheduled recording that runs was started for, its end the
    // latest of the reservations it records; none while no scheduled recording runs.
    const std::optional<BookedWindow> &CurrentReservation() const { return m_current; }
    // The end of the scheduled recording that runs, as MinuteText; empty when none.
    QString RecordingEnd() const;
    // The one-time lines sorted (earliest start first) and the weekly lines.
    const QStringList &List1() const { return m_list1; }
    const QStringList &List2() const { return m_list2; }

    // How long a start waits for the capture device before the tick goes on.
    static constexpr int StartOutcomeLimitMs = 10000;

    QTimer timRec;
    QTimer timCheckReserve;

Q_SIGNALS:
    // A `timRec` tick has run to its end.
    void tickFinished();

private:
    void startSequence(const BookedWindow &reservation, std::function<void()> done);
    void stopSequence();
    // A title for a reservation; none for the player's recording, titled by its dialog.
    void startArchiving(std::optional<QString> title, std::function<void()> done);
    void onStartOutcome(bool ok);
    void finishTick();
    // The running recording's reservations as the files hold them now; stops it
    // when they are gone or over.
    void checkRunningEnd(const std::vector<BookedWindow> &windows, const QDateTime &now);
    void removeOverReservations(const std::vector<BookedWindow> &windows, const QDateTime &now);
    std::optional<BookedWindow> nextToStart(const std::vector<BookedWindow> &windows, const QDateTime &now) const;
    void forgetOldStarts(const QDateTime &now);
    void logUnusableLines(const QStringList &dayLines, const QStringList &weekLines) const;
    void planWakeUp(bool &taskSet);
    void afterScheduledStop();
    void setRecording(bool on);

    Settings &m_settings;
    ReservationFiles &m_files;
    RecordingDeck &m_deck;
    StatusBoard &m_status;
    const Clock &m_clock;
    PowerController *m_power;

    QStringList m_list1;
    QStringList m_list2;
    QString m_dayStamp;
    QString m_weekStamp;
    Kind m_kind = Kind::None;
    // The scheduled recording that runs: its reservation, with the latest end of
    // the reservations it records.
    std::optional<BookedWindow> m_current;
    // Reservations (start, station and end) that were started in this run of the
    // program, and those the running recording records.
    QSet<QString> m_started;
    QSet<QString> m_currentIds;
    // One-time lines whose removal failed: passed over until the file changes.
    QSet<QString> m_removalFailed;
    // A scheduled recording stopped in this tick: sleep may follow once the tick
    // has started nothing.
    bool m_stoppedThisTick = false;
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
