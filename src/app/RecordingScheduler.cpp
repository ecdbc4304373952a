#include "app/RecordingScheduler.h"

#include "app/StatusBoard.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "encoder/EncodingRun.h"
#include "recording/ReservationFiles.h"
#include "settings/Settings.h"
#include "tuner/Tuner.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace korvanet {
namespace {

const QString MinuteFormat = QStringLiteral("yyyy/MM/dd hh:mm");
const QString TimeOfDayFormat = QStringLiteral("hh:mm");
constexpr qsizetype WeekLineLimit = 1000;

std::optional<QDateTime> minuteOf(const QString &text)
{
    const QDateTime when = QDateTime::fromString(text, MinuteFormat);
    return when.isValid() ? std::optional(when) : std::nullopt;
}

QChar todaysLetter(const QDate &date)
{
    return DayLetters.at(date.dayOfWeek() % 7); // Qt counts Monday 1 … Sunday 7
}

// Calendar minute boundaries between the two moments.
qint64 minutesBetween(const QDateTime &from, const QDateTime &to)
{
    return to.toSecsSinceEpoch() / 60 - from.toSecsSinceEpoch() / 60;
}

// The weekly line of today with the earliest start not before now; on equal
// starts the later line.
std::optional<WeekReservation> weekCandidate(const QStringList &lines, const QDateTime &now)
{
    const QString nowText = now.toString(TimeOfDayFormat);
    const QChar letter = todaysLetter(now.date());
    QString bound = QStringLiteral("23:59");
    std::optional<WeekReservation> found;
    for (qsizetype i = 0; i < std::min(lines.size(), WeekLineLimit); ++i) {
        WeekReservation line = ParseWeekLine(lines[i]);
        if (line.days.contains(letter) && line.start >= nowText && line.start <= bound) {
            bound = line.start;
            found = std::move(line);
        }
    }
    return found;
}

QString kindName(RecordingScheduler::Kind kind)
{
    switch (kind) {
    case RecordingScheduler::Kind::Day: return QStringLiteral("one-time");
    case RecordingScheduler::Kind::Week: return QStringLiteral("weekly");
    case RecordingScheduler::Kind::None: break;
    }
    return QStringLiteral("manual");
}

} // namespace

RecordingScheduler::RecordingScheduler(Settings &settings, ReservationFiles &files, EncodingRun &run,
                                       Tuner &tuner, StatusBoard &status, const Clock &clock, PowerHooks power,
                                       QObject *parent)
    : QObject(parent), m_settings(settings), m_files(files), m_run(run), m_tuner(tuner), m_status(status),
      m_clock(clock), m_power(std::move(power))
{
    timRec.setObjectName(QStringLiteral("timRec"));
    timRec.setInterval(1000);
    timCheckReserve.setObjectName(QStringLiteral("timCheckReserve"));
    timCheckReserve.setInterval(2000);
    connect(&timRec, &QTimer::timeout, this, &RecordingScheduler::timRec_Timer);
    connect(&timCheckReserve, &QTimer::timeout, this, &RecordingScheduler::timCheckReserve_Timer);

    m_startLimit.setSingleShot(true);
    m_startLimit.setInterval(StartOutcomeLimitMs);
    connect(&m_startLimit, &QTimer::timeout, this, [this] {
        qCWarning(lcRecording) << "the capture device gave no answer within" << StartOutcomeLimitMs / 1000
                               << "seconds; the scheduler goes on";
        onStartOutcome(false);
    });
    connect(&m_run, &EncodingRun::startFinished, this, &RecordingScheduler::onStartOutcome);

    // Two changes within one second share a stamp: a change made here reloads anyway.
    connect(&m_files, &ReservationFiles::changed, this, [this] {
        m_dayStamp.clear();
        m_weekStamp.clear();
    });
    m_files.setTimerSwitches({[this](bool on) {
                                  if (!on)
                                      timCheckReserve.stop();
                                  else if (m_running)
                                      timCheckReserve.start();
                              },
                              [this](bool on) {
                                  if (!on)
                                      timRec.stop();
                                  else if (m_running && !m_inTick)
                                      timRec.start();
                              }});
}

RecordingScheduler::~RecordingScheduler()
{
    m_files.setTimerSwitches({});
}

void RecordingScheduler::start()
{
    m_running = true;
    timCheckReserve.start();
    timRec.start();
}

void RecordingScheduler::stop()
{
    m_running = false;
    ++m_sequence;
    timRec.stop();
    timCheckReserve.stop();
    m_startLimit.stop();
    m_afterStart = nullptr;
}

bool RecordingScheduler::IsRecording() const
{
    return m_run.IsRecording;
}

bool RecordingScheduler::IsManualRecording() const
{
    return m_run.IsManualRecording;
}

void RecordingScheduler::setRecording(bool on)
{
    m_run.IsRecording = on;
    m_status.update([on](Status &s) { s.recording = on; });
}

void RecordingScheduler::timCheckReserve_Timer()
{
    bool changed = false;
    if (m_files.DayFileStamp() != m_dayStamp) {
        m_list1 = m_files.DayLines();
        m_list1.sort(); // text order is start order
        m_dayStamp = m_files.DayFileStamp();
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
        bool taskSet = false;
        planWakeUp(taskSet);
    }
}

void RecordingScheduler::planWakeUp(bool &taskSet)
{
    taskSet = false;
    if (!m_settings.wakeUpForRecording() || !m_power.GetNearestResumeDate)
        return;
    const QDateTime resume = m_power.GetNearestResumeDate();
    if (!resume.isValid() || minutesBetween(m_clock.now(), resume) < 2)
        return;
    if (m_power.AddResumeTask)
        m_power.AddResumeTask(resume);
    taskSet = true;
}

void RecordingScheduler::timRec_Timer()
{
    if (m_inTick)
        return;
    m_inTick = true;
    timRec.stop();

    QDateTime now = m_clock.now();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const QString nowMinute = now.toString(MinuteFormat);
    const DayReservation day = m_list1.isEmpty() ? DayReservation{} : ParseDayLine(m_list1.first());
    const std::optional<QDateTime> dayStart = minuteOf(day.start);
    const std::optional<QDateTime> dayEnd = minuteOf(day.end);
    // A manual recording gives way to the schedule.
    const bool scheduledRuns = m_run.IsRecording && !m_run.IsManualRecording;

    if (!scheduledRuns && dayEnd && now > *dayEnd) {
        qCInfo(lcRecording).noquote() << "the one-time reservation" << day.start << "-" << day.end
                                      << "is over; it is removed";
        dropDayReservation(day.start);
        finishTick();
        return;
    }
    if (!scheduledRuns && dayStart && dayEnd && *dayStart < *minuteOf(nowMinute) && now < *dayEnd) {
        qCInfo(lcRecording).noquote() << "the start of the one-time reservation" << day.start
                                      << "has passed without a recording; it is removed, not started late";
        dropDayReservation(day.start);
        finishTick();
        return;
    }

    if (scheduledRuns) {
        // An end that does not parse counts as the earliest moment.
        const auto reached = [&now](const std::optional<QDateTime> &end) { return !end || now >= *end; };
        const bool stop = (m_kind == Kind::Day && reached(dayEnd))
                          || (m_kind == Kind::Week && reached(minuteOf(m_recordingEnd)));
        if (stop)
            stopSequence(m_kind);
        finishTick();
        return;
    }

    const std::optional<WeekReservation> week = weekCandidate(m_list2, now);
    const bool weekStarts = week && week->start == now.toString(TimeOfDayFormat)
                            && week->days.contains(todaysLetter(now.date()));
    const auto startWeek = [this, week, weekStarts, now] {
        if (!weekStarts || !m_running) {
            finishTick();
            return;
        }
        startSequence(Kind::Week, {week->start, week->station, week->title}, [this, week, now] {
            const QDate endDay = week->start > week->end ? now.date().addDays(1) : now.date();
            m_recordingEnd = endDay.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char(' ') + week->end;
            finishTick();
        });
    };
    if (!day.start.isEmpty() && day.start == nowMinute)
        startSequence(Kind::Day, {day.start, day.station, day.title}, startWeek);
    else
        startWeek();
}

void RecordingScheduler::finishTick()
{
    m_inTick = false;
    if (m_running)
        timRec.start();
    Q_EMIT tickFinished();
}

void RecordingScheduler::dropDayReservation(const QString &start)
{
    if (start.isEmpty())
        return; // a line without a start is the reservation page's to remove
    m_list1.erase(std::remove_if(m_list1.begin(), m_list1.end(),
                                 [&](const QString &line) { return ParseDayLine(line).start == start; }),
                  m_list1.end());
    // On failure the line stays out of the list until the file changes, so a full
    // disk costs one attempt, not one a second.
    if (!m_files.RemoveRecorded(start))
        qCWarning(lcRecording).noquote() << "the one-time reservation" << start
                                         << "stays in reserve_day.dat; it is passed over until the file changes";
    timCheckReserve_Timer();
}

void RecordingScheduler::startSequence(Kind kind, const Planned &reservation, std::function<void()> done)
{
    qCInfo(lcRecording).noquote() << "the" << kindName(kind) << "recording of" << reservation.start << "on"
                                  << reservation.station << "starts";
    if (m_run.IsEncoding())
        m_run.Command3_Click();
    setRecording(true);
    m_kind = kind;
    m_settings.setCurrentStation(reservation.station);
    m_tuner.TunePreset(reservation.station);
    const quint64 sequence = ++m_sequence;
    // The receiver is tuned a second time after a short pause; the pause is a timer,
    // so pages and listeners are served meanwhile.
    QTimer::singleShot(TuningPauseMs, this, [this, sequence, reservation, done = std::move(done)]() mutable {
        if (sequence != m_sequence) { // stopped meanwhile
            done();
            return;
        }
        m_tuner.TunePreset(reservation.station);
        m_run.SetCommand2Enabled(false);
        m_run.CreateEncoderObjects();
        m_run.RecordingTitle = reservation.title;
        m_run.IsManualRecording = false;
        startArchiving(false, std::move(done));
    });
}

void RecordingScheduler::startArchiving(bool manual, std::function<void()> done)
{
    // A start before this one's outcome has overtaken it.
    if (m_afterStart)
        onStartOutcome(false);
    m_afterStart = std::move(done);
    m_manualStart = manual;
    m_startLimit.start();
    m_run.StartEncoding(true, [this] {
        m_tuner.IndicatorOn();
        m_run.SetCommand3Enabled(true);
    });
}

void RecordingScheduler::onStartOutcome(bool ok)
{
    if (!m_afterStart)
        return; // a start that is not a recording's
    m_startLimit.stop();
    const std::function<void()> then = std::exchange(m_afterStart, nullptr);
    // A manual recording that does not start is no recording; a scheduled one keeps
    // its place until its end, which removes the reservation.
    if (!ok && m_manualStart && m_run.IsManualRecording && !m_run.IsEncoding())
        setRecording(false);
    if (then)
        then();
}

void RecordingScheduler::stopSequence(Kind kind)
{
    qCInfo(lcRecording).noquote() << "the" << kindName(kind) << "recording ends";
    ++m_sequence;
    setRecording(false);
    m_run.Command3_Click();
    onStartOutcome(false);
    if (kind == Kind::Day && !m_list1.isEmpty()) {
        const QString start = ParseDayLine(m_list1.first()).start;
        m_list1.removeFirst();
        if (!start.isEmpty() && !m_files.RemoveRecorded(start))
            qCWarning(lcRecording).noquote() << "the recorded one-time reservation" << start
                                             << "stays in reserve_day.dat; it is passed over until the file changes";
    }
    bool taskSet = false;
    planWakeUp(taskSet);
    if (!m_run.IsManualRecording && m_settings.sleepAfterRecording()
        && (!m_settings.wakeUpForRecording() || taskSet) && m_power.SuspendComputer) {
        qCInfo(lcRecording) << "the computer goes to sleep after the recording";
        m_power.SuspendComputer();
    }
}

void RecordingScheduler::ManualRecording()
{
    qCInfo(lcRecording).noquote() << "a manual recording starts on" << m_settings.currentStation();
    m_run.SetCommand2Enabled(false);
    m_run.CreateEncoderObjects();
    m_run.IsManualRecording = true;
    setRecording(true);
    startArchiving(true, [] {});
}

void RecordingScheduler::ManualRecordingStop()
{
    ++m_sequence;
    m_run.Command3_Click();
    onStartOutcome(false);
    setRecording(false);
}

} // namespace korvanet
