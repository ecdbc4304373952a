#pragma once

#include "recording/ReservationFiles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvanet {

// One stretch of time a reservation asks to be recorded: a one-time line, or one
// day's occurrence of a weekly line. The window is [start, end).
struct BookedWindow
{
    enum class Kind { OneTime, Weekly };

    Kind kind = Kind::OneTime;
    QDateTime start;
    QDateTime end;
    QString station;
    QString title;
    QString line; // the line of the file it comes from, as read

    bool openAt(const QDateTime &now) const { return start <= now && now < end; }
    // Reservations of one station that start together are recorded as one.
    QString key() const { return start.toString(Qt::ISODate) + QLatin1Char('|') + station; }
};

// The window of a one-time line; nothing when its start or end is no minute or
// the end is not after the start.
std::optional<BookedWindow> OneTimeWindow(const QString &line);

// Whether a weekly line names days, a start and an end that a window can be made of.
bool IsUsableWeekLine(const WeekReservation &week);

// The windows of the weekly lines that start on `day` (an end before the start runs
// past midnight). Unusable lines give none.
std::vector<BookedWindow> WeeklyWindowsOn(const QStringList &weekLines, const QDate &day);

// Every window that can be open at `now`: the one-time lines and the weekly
// occurrences of yesterday and today.
std::vector<BookedWindow> WindowsAround(const QStringList &dayLines, const QStringList &weekLines,
                                        const QDateTime &now);

// The earliest start of any reservation: every one-time window (one already begun
// included) and each weekly line's next start from `now`'s minute on. Nothing when
// no usable line is booked.
std::optional<QDateTime> NearestStart(const QStringList &dayLines, const QStringList &weekLines,
                                      const QDateTime &now);

// The lines of either file that no window can be made of, for the log and the page.
QStringList UnusableDayLines(const QStringList &dayLines);
QStringList UnusableWeekLines(const QStringList &weekLines);

} // namespace korvanet
