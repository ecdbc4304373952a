/*
 * Turns the lines of the two reservation files into concrete windows of time. A one-time line
 * gives one window from its two stored minutes. A weekly line gives one window on each date whose
 * weekday letter it names, running into the next day when its end is not after its start.
 * WindowsAround gathers what may be open now, NearestStart finds the next start to wake for, and
 * the Unusable functions list lines that give no window. Everything is worked out afresh from the
 * line text at each call.
 */
#include "recording/BookedWindow.h"

#include "base/MinuteText.h"

#include <algorithm>

namespace korvanet {
namespace {

QChar letterOf(const QDate &date)
{
    // dayOfWeek % 7 turns Sunday's 7 into 0 and leaves Monday 1 … Saturday 6, matching DayLetters
    // indexed Sunday first.
    return DayLetters.at(date.dayOfWeek() % 7); // Qt counts Monday 1 … Sunday 7
}

bool namesOnlyDays(const QString &days)
{
    // Empty text, or any character outside DayLetters (a space included), makes the line unusable;
    // repeated letters pass.
    return !days.isEmpty() && std::all_of(days.begin(), days.end(), [](QChar c) { return DayLetters.contains(c); });
}

} // namespace

std::optional<BookedWindow> OneTimeWindow(const QString &line)
{
    const DayReservation day = ParseDayLine(line);
    const QDateTime start = MinuteFromText(day.start);
    const QDateTime end = MinuteFromText(day.end);
    // Both ends carry their own date, so a window past midnight already has the next day's end; an
    // end equal to or before the start is refused.
    if (!start.isValid() || !end.isValid() || end <= start)
        return std::nullopt;
    return BookedWindow{BookedWindow::Kind::OneTime, start, end, day.station, day.title, line};
}

bool IsUsableWeekLine(const WeekReservation &week)
{
    const QTime start = TimeOfDayFromText(week.start);
    const QTime end = TimeOfDayFromText(week.end);
    // Equal start and end give no window; an end before the start means the window runs past
    // midnight.
    return namesOnlyDays(week.days) && start.isValid() && end.isValid() && start != end;
}

std::vector<BookedWindow> WeeklyWindowsOn(const QStringList &weekLines, const QDate &day)
{
    std::vector<BookedWindow> windows;
    const QChar letter = letterOf(day);
    for (const QString &line : weekLines) {
        const WeekReservation week = ParseWeekLine(line);
        if (!IsUsableWeekLine(week) || !week.days.contains(letter))
            continue;
        const QDateTime start(day, TimeOfDayFromText(week.start));
        QDateTime end(day, TimeOfDayFromText(week.end));
        // Example: a 23:30 to 00:30 line on Friday gives Friday 23:30 to Saturday 00:30.
        if (end <= start)
            end = end.addDays(1);
        windows.push_back({BookedWindow::Kind::Weekly, start, end, week.station, week.title, line});
    }
    return windows;
}

std::vector<BookedWindow> WindowsAround(const QStringList &dayLines, const QStringList &weekLines,
                                        const QDateTime &now)
{
    std::vector<BookedWindow> windows;
    for (const QString &line : dayLines)
        if (auto window = OneTimeWindow(line))
            windows.push_back(std::move(*window));
    // Yesterday's occurrences are included because one that started before midnight can still be
    // open now.
    for (const QDate &day : {now.date().addDays(-1), now.date()})
        for (BookedWindow &window : WeeklyWindowsOn(weekLines, day))
            windows.push_back(std::move(window));
    return windows;
}

std::optional<QDateTime> NearestStart(const QStringList &dayLines, const QStringList &weekLines,
                                      const QDateTime &now)
{
    std::optional<QDateTime> nearest;
    const auto consider = [&nearest](const QDateTime &start) {
        if (!nearest || start < *nearest)
            nearest = start;
    };
    for (const QString &line : dayLines)
        if (const auto window = OneTimeWindow(line))
            consider(window->start);
    // Cutting `now` down to its minute keeps a weekly start of this very minute: at 21:00:40 a
    // 21:00 start still counts.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    // Eight days: a start earlier today comes again on the same weekday next week.
    for (int k = 0; k <= 7; ++k)
        for (const BookedWindow &window : WeeklyWindowsOn(weekLines, now.date().addDays(k)))
            if (window.start >= minute)
                consider(window.start);
    return nearest;
}

// The same test OneTimeWindow applies, so the list matches the lines that give no window.
QStringList UnusableDayLines(const QStringList &dayLines)
{
    QStringList unusable;
    for (const QString &line : dayLines)
        if (!OneTimeWindow(line))
            unusable << line;
    return unusable;
}

// Uses IsUsableWeekLine, the check WeeklyWindowsOn applies before building any window.
QStringList UnusableWeekLines(const QStringList &weekLines)
{
    QStringList unusable;
    for (const QString &line : weekLines)
        if (!IsUsableWeekLine(ParseWeekLine(line)))
            unusable << line;
    return unusable;
}

} // namespace korvanet
