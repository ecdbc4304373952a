#include "power/ResumeDate.h"

#include "recording/ReservationFiles.h"

#include <optional>

namespace korvanet {
namespace {

const QString MinuteFormat = QStringLiteral("yyyy/MM/dd hh:mm");
const QString TimeOfDayFormat = QStringLiteral("hh:mm");

QChar letterOf(const QDate &date)
{
    return DayLetters.at(date.dayOfWeek() % 7); // Qt counts Sunday as 7
}

// The next day, from today on, whose letter the line names: a start still ahead
// today may be today, one already passed looks from tomorrow up to a week ahead.
std::optional<QDateTime> nextOccurrence(const WeekReservation &week, const QDateTime &now)
{
    const QTime start = QTime::fromString(week.start, TimeOfDayFormat);
    if (!start.isValid())
        return std::nullopt;
    const int first = week.start >= now.toString(TimeOfDayFormat) ? 0 : 1;
    for (int k = first; k < first + 7; ++k) {
        const QDate day = now.date().addDays(k);
        if (week.days.contains(letterOf(day)))
            return QDateTime(day, start);
    }
    return std::nullopt;
}

} // namespace

QDateTime NoResume()
{
    return QDateTime(QDate(2099, 12, 31), QTime(23, 59));
}

ResumePlan GetNearestResumeDate(const QStringList &dayLines, const QStringList &weekLines, const QDateTime &now,
                                const QString &before)
{
    QDateTime nearest = NoResume();
    for (const QString &line : dayLines) {
        const QDateTime start = QDateTime::fromString(ParseDayLine(line).start, MinuteFormat);
        if (start.isValid() && nearest > start)
            nearest = start;
    }
    for (const QString &line : weekLines) {
        const std::optional<QDateTime> candidate = nextOccurrence(ParseWeekLine(line), now);
        if (candidate && nearest > *candidate)
            nearest = *candidate;
    }
    if (nearest == NoResume())
        return {nearest, {}, {}};
    const int minutes = before.isEmpty() ? 3 : before.trimmed().toInt();
    const QDateTime wake = nearest.addSecs(-60LL * minutes);
    return {wake, wake.toString(QStringLiteral("M/d/yyyy")), wake.toString(TimeOfDayFormat)};
}

} // namespace korvanet
