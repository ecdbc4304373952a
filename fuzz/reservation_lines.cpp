// The two reservation files as the pages, the scheduler and the wake-up plan read
// them, and the removals that rewrite them.
#include "FuzzSupport.h"

#include "power/ResumeDate.h"
#include "recording/BookedWindow.h"
#include "recording/ReservationFiles.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says where the one-time file ends and the weekly file begins.
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    // The split scales the first byte over 0..255, so 255 sends everything to the one-time file
    // and 0 sends everything to the weekly one. For 100 bytes and a first byte of 128, 100 * 128 /
    // 255 rounds down to 50, so each file gets 50 bytes.
    const qsizetype split = bytes.size() * data[0] / 255;
    ReservationFiles files(scratchFolder());
    // Both files are truncated and written on every run, so no line from an earlier input is left
    // in the shared scratch folder.
    writeFile(files.dayPath(), bytes.left(split));
    writeFile(files.weekPath(), bytes.mid(split));

    const QStringList dayLines = files.DayLines();
    const QStringList weekLines = files.WeekLines();
    for (const QString &line : dayLines)
        ParseDayLine(line);
    for (const QString &line : weekLines)
        ParseWeekLine(line);
    // A fixed moment keeps NearestStart and WindowsAround repeatable for the same input.
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
    const std::optional<QDateTime> next = NearestStart(dayLines, weekLines, now);
    PlanResume(next, QString());
    PlanResume(next, QStringLiteral("-2147483648"));
    for (const BookedWindow &window : WindowsAround(dayLines, weekLines, now))
        require(window.start < window.end, "a window ends after it starts");
    UnusableDayLines(dayLines);
    UnusableWeekLines(weekLines);

    // Removals read at most 5000 lines and otherwise change nothing.
    const bool removable = bytes.count('\n') < 4000;
    if (removable && !weekLines.isEmpty()) {
        const WeekReservation first = ParseWeekLine(weekLines.first());
        // The check below rejects any remaining line with the same days and start, so every such
        // line must go, not only the first.
        files.RemoveWeekReservation(first.days, first.start);
        for (const QString &line : files.WeekLines()) {
            const WeekReservation left = ParseWeekLine(line);
            require(left.days != first.days || left.start != first.start, "the weekly line is gone");
        }
    }
    // The start is taken before any removal and from the original first line, and each check runs
    // only when its removal reports success.
    const QString start = dayLines.isEmpty() ? QString() : ParseDayLine(dayLines.first()).start;
    if (removable && !dayLines.isEmpty() && files.RemoveDayLine(dayLines.last()))
        require(!files.DayLines().contains(dayLines.last()), "the one-time line is gone");
    if (removable && !start.isEmpty() && files.RemoveRecorded(start))
        for (const QString &line : files.DayLines())
            require(!line.section(QLatin1Char(','), 0, 0).contains(start), "the one-time line is gone");
    return 0;
}
