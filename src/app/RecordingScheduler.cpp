/*
 * Decides which reservation records when and drives the deck through it. timCheckReserve reloads
 * the one-time and weekly lines when a file stamp changes; timRec ticks each second, ends or
 * extends the running recording, removes one-time reservations that are over and starts the
 * earliest open one not yet started. A start tunes twice, then asks the deck for a run whose
 * outcome arrives as startFinished or after StartOutcomeLimitMs. m_sequence is bumped on stops and
 * starts so a pending tuning continuation knows it was overtaken, and m_started remembers started
 * ids so no window starts twice.
 */
#include "app/RecordingScheduler.h"

#include "app/StatusBoard.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/MinuteText.h"
#include "app/RecordingDeck.h"
#include "recording/ReservationFiles.h"
#include "settings/Settings.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace korvanet {
namespace {

// A start this much after its minute is reported as late.
constexpr qint64 LateAfterSeconds = 2;

// Calendar minute boundaries between the two moments.
qint64 minutesBetween(const QDateTime &from, const QDateTime &to)
{
    // Counts floor(epoch seconds / 60) boundaries, not elapsed minutes: 10:00:59 to 10:01:00 gives
    // 1, while 10:00:00 to 10:00:59 gives 0.
    return to.toSecsSinceEpoch() / 60 - from.toSecsSinceEpoch() / 60;
}

RecordingScheduler::Kind kindOf(const BookedWindow &window)
{
    // Only weekly windows map to Week; every other kind counts as Day.
    return window.kind == BookedWindow::Kind::Weekly ? RecordingScheduler::Kind::Week
                                                     : RecordingScheduler::Kind::Day;
}

QString kindName(RecordingScheduler::Kind kind)
{
    switch (kind) {
    case RecordingScheduler::Kind::Day: return QStringLiteral("one-time");
    case RecordingScheduler::Kind::Week: return QStringLiteral("weekly");
    case RecordingScheduler::Kind::None: break;
    }
    // None, and any value outside the enum, is named manual.
    return QStringLiteral("manual");
}

QString describe(const BookedWindow &w)
{
    return QStringLiteral("%1 reservation %2 - %3 on %4")
        .arg(kindName(kindOf(w)), MinuteText(w.start), MinuteText(w.end), w.station);
}

QString lateness(qint64 seconds)
{
    // Under two minutes the text is in seconds, e.g. 75 gives "75 s"; from 120 on it is minutes
    // and seconds, e.g. 135 gives "2 min 15 s".
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

// Of windows open at once: the earliest start; on equal starts a weekly one, then
// the later end.
bool startsBefore(const BookedWindow &a, const BookedWindow &b)
{
    if (a.start != b.start)
        return a.start < b.start;
    // On equal starts a weekly window sorts before a one-time one.
    if (a.kind != b.kind)
        return a.kind == BookedWindow::Kind::Weekly;
    // When start and kind match, the longer window comes first.
    return a.end > b.end;
}

// A reservation as the scheduler remembers having recorded it: a line booked later
// with the same start and station but another end is another reservation.
QString startedId(const BookedWindow &window)
{
    // Because the id ends with the end time, a window whose end moves gets a new id that m_started
    // has not seen.
    return window.key() + QLatin1Char('|') + window.end.toString(Qt::ISODate);
}

} // namespace

RecordingScheduler::RecordingScheduler(Settings &settings, ReservationFiles &files, RecordingDeck &deck,
                                       StatusBoard &status, const Clock &clock, PowerController *power, QObject *parent)
    : QObject(parent), m_settings(settings), m_files(files), m_deck(deck), m_status(status), m_clock(clock),
      m_power(power)
{
    timRec.setObjectName(QStringLiteral("timRec"));
    // timRec ticks every second; timCheckReserve polls the files every two seconds.
    timRec.setInterval(1000);
    timCheckReserve.setObjectName(QStringLiteral("timCheckReserve"));
    timCheckReserve.setInterval(2000);
    connect(&timRec, &QTimer::timeout, this, &RecordingScheduler::timRec_Timer);
    connect(&timCheckReserve, &QTimer::timeout, this, &RecordingScheduler::timCheckReserve_Timer);

    // Bounds the wait for startFinished: on time-out the pending continuation runs as a failed
    // start, so a tick is never left hanging.
    m_startLimit.setSingleShot(true);
    m_startLimit.setInterval(StartOutcomeLimitMs);
    connect(&m_startLimit, &QTimer::timeout, this, [this] {
        qCWarning(lcRecording) << "the capture device gave no answer within" << StartOutcomeLimitMs / 1000
                               << "seconds; the scheduler goes on";
        onStartOutcome(false);
    });
    connect(&m_deck, &RecordingDeck::startFinished, this, &RecordingScheduler::onStartOutcome);

    // Two changes within one second share a stamp: a change made here reloads at once,
    // so the next tick sees a deleted reservation.
    connect(&m_files, &ReservationFiles::changed, this, [this] {
        // Clearing both stamps forces the call below to reload both lists, even when a stamp has
        // not moved.
        m_dayStamp.clear();
        m_weekStamp.clear();
        timCheckReserve_Timer();
    });
}

RecordingScheduler::~RecordingScheduler() = default;

void RecordingScheduler::start()
{
    // m_running lets finishTick restart timRec only while the scheduler runs.
    m_running = true;
    timCheckReserve.start();
    timRec.start();
}

void RecordingScheduler::stop()
{
    m_running = false;
    // The bump makes a tuning continuation still pending see it was overtaken.
    ++m_sequence;
    timRec.stop();
    timCheckReserve.stop();
    m_startLimit.stop();
    // The pending continuation is dropped without running, so a late startFinished finds nothing
    // to do.
    m_afterStart = nullptr;
}

bool RecordingScheduler::IsRecording() const
{
    return m_deck.isRecording();
}

bool RecordingScheduler::IsManualRecording() const
{
    return m_deck.isManualRecording();
}

void RecordingScheduler::setRecording(bool on)
{
    m_deck.setRecording(on);
    // The deck's flag and the status board are kept in step.
    m_status.update([on](Status &s) { s.recording = on; });
}

QString RecordingScheduler::RecordingEnd() const
{
    // Empty while no scheduled recording runs.
    return m_current ? MinuteText(m_current->end) : QString();
}

void RecordingScheduler::timCheckReserve_Timer()
{
    bool changed = false;
    if (m_files.DayFileStamp() != m_dayStamp) {
        m_list1 = m_files.DayLines();
        m_list1.sort(); // text order is start order
        m_dayStamp = m_files.DayFileStamp();
        // A changed day file gives lines whose removal failed another try.
        m_removalFailed.clear();
        changed = true;
    }
    if (m_files.WeekFileStamp() != m_weekStamp) {
        m_list2 = m_files.WeekLines();
        m_weekStamp = m_files.WeekFileStamp();
        changed = true;
    }
    if (changed) {
        qCDebug(lcRecording) << "reservations reloaded:" << m_list1.size() << "one-time," << m_list2.size()
                             << "weekly";
        logUnusableLines(m_list1, m_list2);
        bool taskSet = false;
        // Each reload replans the wake-up, since the nearest reservation may have changed.
        planWakeUp(taskSet);
    }
}

void RecordingScheduler::logUnusableLines(const QStringList &dayLines, const QStringList &weekLines) const
{
    for (const QString &line : UnusableDayLines(dayLines))
        qCWarning(lcRecording).noquote() << "reserve_day.dat: the line" << line.left(120)
                                         << "names no start and end; it is passed over";
    for (const QString &line : UnusableWeekLines(weekLines))
        qCWarning(lcRecording).noquote() << "reserve_week.dat: the line" << line.left(120)
                                         << "names no days, start and end; it is passed over";
}

void RecordingScheduler::planWakeUp(bool &taskSet)
{
    taskSet = false;
    // No wake-up is planned unless the setting asks for one and a power controller exists.
    if (!m_settings.wakeUpForRecording() || !m_power)
        return;
    // Far ahead when no reservation is left: the task then only clears the previous one.
    const QDateTime resume = m_power->GetNearestResumeDate().NextResume;
    // A resume fewer than two minute boundaries ahead is not booked: with now at 10:00:30 and
    // resume at 10:01:10 the count is 1, so nothing is added.
    if (!resume.isValid() || minutesBetween(m_clock.now(), resume) < 2)
        return;
    m_power->AddResumeTask(resume);
    taskSet = true;
}

void RecordingScheduler::timRec_Timer()
{
    // Guards against a second tick while one still waits for its tuning and start outcome;
    // finishTick clears the flag.
    if (m_inTick)
        return;
    m_inTick = true;
    // Stopped until finishTick, so ticks do not pile up during the tuning pause.
    timRec.stop();
    m_stoppedThisTick = false;

    QDateTime now = m_clock.now();
    // The milliseconds are dropped, so window comparisons work in whole seconds.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    forgetOldStarts(now);
    const std::vector<BookedWindow> windows = WindowsAround(m_list1, m_list2, now);

    // The running recording is handled first, so its end is extended or reached before anything
    // else starts.
    if (m_current)
        checkRunningEnd(windows, now);
    removeOverReservations(windows, now);
    // While a recording runs nothing new starts; a window of another station waits for a later
    // tick.
    if (m_current) {
        finishTick();
        return;
    }
    const std::optional<BookedWindow> next = nextToStart(windows, now);
    if (!next) {
        finishTick();
        return;
    }
    // The reservations of this station and start that have not run are this recording's.
    m_currentIds.clear();
    // All unstarted reservations sharing this key are claimed at once, so a duplicate line cannot
    // start a second recording.
    for (const BookedWindow &window : windows) {
        if (window.key() == next->key() && !m_started.contains(startedId(window)))
            m_currentIds.insert(startedId(window));
    }
    m_started.unite(m_currentIds);
    // Seconds since the window opened: a start at 21:00:00 with now at 21:00:05 gives 5, which is
    // above 2, so it is logged as late.
    const qint64 late = next->start.secsTo(now);
    if (late > LateAfterSeconds)
        qCWarning(lcRecording).noquote() << "the" << describe(*next) << "starts" << lateness(late)
                                         << "late: its window was open and nothing recorded it";
    // finishTick runs only after the tuning and the start outcome, so the next tick waits for
    // both.
    startSequence(*next, [this] { finishTick(); });
}

void RecordingScheduler::checkRunningEnd(const std::vector<BookedWindow> &windows, const QDateTime &now)
{
    QDateTime end;
    for (const BookedWindow &window : windows) {
        const QString id = startedId(window);
        // One an earlier recording had is not this one's; one booked meanwhile is.
        if (window.key() != m_current->key() || (m_started.contains(id) && !m_currentIds.contains(id)))
            continue;
        m_started.insert(id);
        m_currentIds.insert(id);
        // The recording runs to the latest end among its reservations, so one extended or added
        // meanwhile lengthens it.
        end = std::max(end, window.end);
    }
    // No matching window is left, so the reservation was deleted.
    if (!end.isValid()) {
        qCInfo(lcRecording).noquote() << "the" << describe(*m_current)
                                      << "was deleted during its recording; the recording stops";
        stopSequence();
        return;
    }
    if (end != m_current->end)
        qCInfo(lcRecording).noquote() << "the" << describe(*m_current) << "now ends at" << MinuteText(end);
    m_current->end = end;
    // The stop comes as soon as now, to the second, reaches the end.
    if (now >= end)
        stopSequence();
}

void RecordingScheduler::removeOverReservations(const std::vector<BookedWindow> &windows, const QDateTime &now)
{
    for (const BookedWindow &window : windows) {
        // Only one-time lines that have ended, and whose removal has not already failed, are
        // removed.
        if (window.kind != BookedWindow::Kind::OneTime || now < window.end || m_removalFailed.contains(window.line))
            continue;
        const bool recorded = m_started.contains(startedId(window));
        qCInfo(lcRecording).noquote() << "the" << describe(window)
                                      << (recorded ? "is over; it is removed"
                                                   : "is over without a recording; it is removed");
        // On failure the line is passed over until the file changes, so a full disk
        // costs one attempt, not one a second.
        // The file's change reloads the lists.
        if (!m_files.RemoveDayLine(window.line)) {
            m_removalFailed.insert(window.line);
            qCWarning(lcRecording).noquote() << "the one-time reservation" << MinuteText(window.start)
                                             << "stays in reserve_day.dat; it is passed over until the file changes";
        }
    }
}

std::optional<BookedWindow> RecordingScheduler::nextToStart(const std::vector<BookedWindow> &windows,
                                                            const QDateTime &now) const
{
    std::optional<BookedWindow> best;
    for (const BookedWindow &window : windows) {
        // Windows that are not open now, that were already started, or whose removal failed are
        // passed over.
        if (!window.openAt(now) || m_started.contains(startedId(window)) || m_removalFailed.contains(window.line))
            continue;
        if (!best || startsBefore(window, *best))
            best = window;
    }
    if (!best)
        return best;
    // Reservations of the same station starting together run to the latest end.
    for (const BookedWindow &window : windows)
        if (window.key() == best->key() && window.end > best->end
            && !m_started.contains(startedId(window)))
            best->end = window.end;
    // Windows of another station opening at the same start only get a warning; they stay unstarted
    // and can start on a later tick while still open.
    for (const BookedWindow &window : windows)
        if (window.openAt(now) && window.start == best->start && window.key() != best->key()
            && !m_started.contains(startedId(window)))
            qCWarning(lcRecording).noquote() << "the" << describe(window) << "starts with the" << describe(*best)
                                             << "on another station; it waits for the receiver";
    return best;
}

void RecordingScheduler::forgetOldStarts(const QDateTime &now)
{
    // A window that closed more than a day ago cannot be open again.
    const QString horizon = now.addDays(-2).toString(Qt::ISODate);
    // Erasing through the returned iterator keeps the loop valid while ids are removed.
    for (auto it = m_started.begin(); it != m_started.end();) {
        if (it->section(QLatin1Char('|'), 0, 0) < horizon)
            it = m_started.erase(it);
        else
            ++it;
    }
}

void RecordingScheduler::finishTick()
{
    // Placed after any start this tick made, so afterScheduledStop sees the new recording and does
    // not put the computer to sleep.
    if (std::exchange(m_stoppedThisTick, false))
        afterScheduledStop();
    m_inTick = false;
    // After stop() the timer stays off.
    if (m_running)
        timRec.start();
    // Emitted for every tick that gets past the re-entry guard.
    Q_EMIT tickFinished();
}

void RecordingScheduler::startSequence(const BookedWindow &reservation, std::function<void()> done)
{
    m_kind = kindOf(reservation);
    qCInfo(lcRecording).noquote() << "the" << describe(reservation) << "starts";
    m_current = reservation;
    // A sleep countdown under way must not end in sleep.
    if (m_power)
        m_power->cancelSleepForRecording();
    // A run already encoding is ended before the tuning.
    if (m_deck.isEncoding())
        m_deck.stopRun();
    setRecording(true);
    m_settings.setCurrentStation(reservation.station);
    // The continuation compares against this value; a stop, or a later start, bumps it.
    const quint64 sequence = ++m_sequence;
    m_deck.tuneTwice(reservation.station, [this, sequence, title = reservation.title, done = std::move(done)] {
        if (sequence != m_sequence) { // stopped meanwhile
            // done still runs, so the tick finishes and timRec restarts.
            done();
            return;
        }
        // The run is a scheduled one, not the player's.
        m_deck.setManualRecording(false);
        startArchiving(title, std::move(done));
    });
}

void RecordingScheduler::startArchiving(std::optional<QString> title, std::function<void()> done)
{
    // A start before this one's outcome has overtaken it.
    if (m_afterStart)
        onStartOutcome(false);
    m_afterStart = std::move(done);
    // A start without a title counts as manual for the failure rule in onStartOutcome.
    m_manualStart = !title.has_value();
    // The limit starts before the deck is asked, so an outcome emitted during the call still finds
    // it running and stops it.
    m_startLimit.start();
    m_deck.startRecordingRun(std::move(title));
}

void RecordingScheduler::onStartOutcome(bool ok)
{
    if (!m_afterStart)
        return; // a start that is not a recording's
    m_startLimit.stop();
    // The continuation is cleared before it is called, so a nested outcome during then() finds
    // nothing pending.
    const std::function<void()> then = std::exchange(m_afterStart, nullptr);
    // A manual recording that does not start is no recording; a scheduled one keeps
    // its place until its end.
    if (!ok && m_manualStart && m_deck.isManualRecording() && !m_deck.isEncoding())
        setRecording(false);
    if (then)
        then();
}

void RecordingScheduler::stopSequence()
{
    qCInfo(lcRecording).noquote() << "the recording of the" << describe(*m_current) << "ends";
    m_current.reset();
    // Sleeping is decided later, in finishTick, after the rest of the tick.
    m_stoppedThisTick = true;
    ++m_sequence;
    setRecording(false);
    m_deck.stopRun();
    // A start still awaiting its outcome completes as failed.
    onStartOutcome(false);
}

void RecordingScheduler::afterScheduledStop()
{
    bool taskSet = false;
    planWakeUp(taskSet);
    // Never while a recording runs: the next one may have started in the same tick.
    if (m_current || m_deck.isRecording() || m_deck.isManualRecording() || !m_settings.sleepAfterRecording()
        || (m_settings.wakeUpForRecording() && !taskSet) || !m_power)
        return;
    qCInfo(lcRecording) << "the computer goes to sleep after the recording";
    m_power->SuspendComputer();
}

bool RecordingScheduler::ManualRecording()
{
    // Refused while a scheduled recording runs.
    if (m_current) {
        qCInfo(lcRecording).noquote() << "a manual recording is refused: the" << describe(*m_current) << "records";
        return false;
    }
    qCInfo(lcRecording).noquote() << "a manual recording starts on" << m_settings.currentStation();
    m_deck.setManualRecording(true);
    setRecording(true);
    // An empty continuation, since no tick waits on a manual start.
    startArchiving(std::nullopt, [] {});
    return true;
}

void RecordingScheduler::stopRunBeforeSleep()
{
    // Only the encoding ends; the recording flags and m_current are left as they are.
    if (m_deck.isEncoding())
        m_deck.stopRun();
}

void RecordingScheduler::ManualRecordingStop()
{
    if (m_current) // it is not started again in its window
        qCInfo(lcRecording).noquote() << "the user stops the recording of the" << describe(*m_current);
    m_current.reset();
    // The bump cancels a tuning still under way.
    ++m_sequence;
    m_deck.stopRun();
    // A pending start is completed as failed before the flag is cleared.
    onStartOutcome(false);
    setRecording(false);
}

} // namespace korvanet
