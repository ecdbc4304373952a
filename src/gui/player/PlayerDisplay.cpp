/*
 * Turns frequency text, times, dates and listener counts into plain digit arrays, lamp colours and
 * lamp indexes for the player display, using no widgets.
 */
#include "gui/player/PlayerDisplay.h"

namespace korvanet::player {
namespace {

template <size_t N>
std::array<int, N> digitsOf(const QString &text)
{
    // Collects the first N digits in reading order and skips separators. Slots with no digit left
    // to fill stay 0, and digits past N are ignored.
    std::array<int, N> digits{};
    size_t n = 0;
    for (const QChar c : text)
        if (c.isDigit() && n < N)
            digits[n++] = c.digitValue();
    return digits;
}

} // namespace

std::array<DigitFace, 4> FrequencyFaces(const QString &text)
{
    std::array<DigitFace, 4> cells{};
    size_t cell = 0;
    bool pointPending = false;
    // Cells are filled from the right end of the text. For "108.0" that gives cell 0 = 0, cell 1 =
    // 8 with the point, cell 2 = 0 and cell 3 = 1. Shorter text leaves the leftmost cells blank,
    // and longer text loses its leftmost characters.
    for (qsizetype i = text.size() - 1; i >= 0 && cell < cells.size(); --i) {
        const QChar c = text.at(i);
        // A point does not use up a cell; it marks the next digit read, which is the one to its
        // left.
        if (c == u'.') {
            pointPending = true;
            continue;
        }
        // Any other non-digit character takes up a cell as a blank.
        cells[cell].digit = c.isDigit() ? c.digitValue() : -1;
        cells[cell].point = pointPending;
        pointPending = false;
        ++cell;
    }
    return cells;
}

std::array<int, 6> ClockDigits(QTime time)
{
    return digitsOf<6>(time.toString(QStringLiteral("hh:mm:ss")));
}

std::array<int, 8> DateDigits(QDate date)
{
    return digitsOf<8>(date.toString(QStringLiteral("yyyy/MM/dd")));
}

std::array<quint32, 7> WeekdayLampColors(QDate date)
{
    std::array<quint32, 7> colors;
    colors.fill(LampUnlit);
    // Qt numbers Monday 1 to Sunday 7, so Wednesday (3) lights lamp 3 with lamp 0 dark red, while
    // Sunday (7 % 7 = 0) turns lamp 0 red and leaves the rest unlit.
    const int day = date.dayOfWeek() % 7; // Sunday 0 … Saturday 6
    if (day == 0) {
        colors[0] = LampRed;
    } else {
        colors[0] = LampDarkRed;
        colors[size_t(day)] = LampLit;
    }
    return colors;
}

std::optional<int> ListenerLamp(int count)
{
    if (count < 0)
        return std::nullopt;
    // Count 0 gives -1 (no lamp), 1 gives 0, 2 gives 1, and 3 or more give 2. Negative counts
    // return nothing.
    return count >= 3 ? 2 : count - 1;
}

} // namespace korvanet::player
