/*
 * Checks the reservation form's fields and turns them into the fields of a file line.
 * CheckNewReservation checks the kind, the four time selects and the station code first. It then
 * checks the date selects for a one-time booking or the day boxes for a weekly one, and hands off
 * to oneTime or weekly, which build the texts and can still refuse. A refusal returns nothing, and
 * most refusals are logged with the form's values. The title is stripped of what would break its
 * line.
 */
#include "recording/NewReservation.h"

#include "base/Log.h"
#include "base/MinuteText.h"
#include "recording/ReservationFiles.h"

#include <QDateTime>

#include <algorithm>

namespace korvanet {
namespace {

// A number exactly as one of the form's selects offers it.
bool isOffered(const QString &text, int digits, int low, int high)
{
    // Exactly `digits` ASCII digits are required, so "7" or " 07" fail before toInt sees them.
    // ("07", 2, 0, 23) passes and ("24", 2, 0, 23) fails.
    if (text.size() != digits || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const int n = text.toInt();
    return n >= low && n <= high;
}

bool timesOffered(const ReservationForm &f)
{
    return isOffered(f.hour, 2, 0, 23) && isOffered(f.min, 2, 0, 59) && isOffered(f.hourE, 2, 0, 23)
           && isOffered(f.minE, 2, 0, 59);
}

void logRefused(const QString &what, const ReservationForm &f)
{
    // Logs the raw texts the form sent, so a refusal can be traced to the select that held the odd
    // value.
    qCInfo(lcWeb).noquote() << "reservation page:" << what << "- nothing stored; form" << f.kind << f.year << f.month
                            << f.date << f.hour + ':' + f.min << "to" << f.hourE + ':' + f.minE << "station"
                            << f.stationCode;
}

// A title holds neither quotes nor commas (they would split it) nor control
// characters: CR or LF would start a line of its own. Each becomes one space.
QString cleanTitle(QString title)
{
    // Quotes are deleted while commas and control characters are replaced. Example: a,"b" followed
    // by LF becomes "a b " (with a trailing space).
    title.remove(QLatin1Char('"'));
    for (QChar &c : title)
        if (c == QLatin1Char(',') || c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return title;
}

bool endsWhereItStarts(const ReservationForm &f)
{
    // Compares the texts, so "08:00" to "08:00" is caught before any time is built.
    return f.hourE + QLatin1Char(':') + f.minE == f.hour + QLatin1Char(':') + f.min;
}

std::optional<NewReservation> oneTime(const ReservationForm &f)
{
    // Equal start and end return nothing without a log line of their own here.
    if (endsWhereItStarts(f))
        return std::nullopt;
    // The shared prefix "year/month/date " is completed with each time to give the two minute
    // texts.
    const QString day = f.year + QLatin1Char('/') + f.month + QLatin1Char('/') + f.date + QLatin1Char(' ');
    const QDateTime start = MinuteFromText(day + f.hour + QLatin1Char(':') + f.min);
    QDateTime end = MinuteFromText(day + f.hourE + QLatin1Char(':') + f.minE);
    const QString station = StationOfCode(f.stationCode);
    // An impossible date or time (31 February, 24:00) stores nothing.
    if (!start.isValid() || !end.isValid() || station.isEmpty()) {
        qCInfo(lcRecording).noquote() << "one-time reservation refused:" << day + f.hour + ':' + f.min << "to"
                                      << f.hourE + ':' + f.minE << "station code" << f.stationCode;
        return std::nullopt;
    }
    // Example: 23:30 to 01:00 on one date stores an end of 01:00 on the following day.
    if (end < start)
        end = end.addDays(1);
    // Fields in file order: start minute, end minute, station key.
    return NewReservation{NewReservation::Kind::OneTime, {MinuteText(start), MinuteText(end), station},
                          cleanTitle(f.title)};
}

std::optional<NewReservation> weekly(const ReservationForm &f)
{
    if (endsWhereItStarts(f))
        return std::nullopt;
    // Box i (Sunday first) adds DayLetters[i], so boxes D1 and D5 give letters 1 and 5 in that
    // order. A box beyond the list's end reads as empty and counts as off.
    QString letters;
    for (int i = 0; i < 7; ++i)
        if (f.days.value(i) == QLatin1String("ON"))
            letters += DayLetters.at(i);
    const QString start = f.hour + QLatin1Char(':') + f.min;
    const QString end = f.hourE + QLatin1Char(':') + f.minE;
    const auto valid = [](const QString &time) { return TimeOfDayFromText(time).isValid(); };
    const QString station = StationOfCode(f.stationCode);
    // No day chosen refuses the booking, and the hh:mm texts are checked again as times of day.
    if (letters.isEmpty() || station.isEmpty() || !valid(start) || !valid(end)) {
        qCInfo(lcRecording).noquote() << "weekly reservation refused: days" << letters << start << "to" << end
                                      << "station code" << f.stationCode;
        return std::nullopt;
    }
    // Fields in file order: day letters, start, end, station. No date is involved, so a
    // past-midnight end is resolved when windows are built.
    return NewReservation{NewReservation::Kind::Weekly, {letters, start, end, station}, cleanTitle(f.title)};
}

} // namespace

std::optional<NewReservation> CheckNewReservation(const ReservationForm &f, int thisYear)
{
    // Any kind other than the two is refused without logging.
    const bool single = f.kind == QLatin1String("Single");
    if (!single && f.kind != QLatin1String("Everyweek"))
        return std::nullopt;
    // Every kind needs a station code that maps to a preset key; oneTime and weekly look it up
    // again for the field itself.
    if (!timesOffered(f) || StationOfCode(f.stationCode).isEmpty()) {
        logRefused(QStringLiteral("a time or the station is missing or out of range"), f);
        return std::nullopt;
    }
    if (single) {
        // Only the years the page offers: a booking in a year gone by would never start.
        if (isOffered(f.year, 4, thisYear, thisYear + 9) && isOffered(f.month, 2, 1, 12) && isOffered(f.date, 2, 1, 31))
            return oneTime(f);
        logRefused(QStringLiteral("the date is missing or out of range"), f);
        return std::nullopt;
    }
    // Every box must be empty or "ON"; an empty list passes here and is then refused in weekly for
    // naming no day.
    if (std::all_of(f.days.begin(), f.days.end(), [](const QString &d) { return d.isEmpty() || d == QLatin1String("ON"); }))
        return weekly(f);
    logRefused(QStringLiteral("a day box holds something else than \"ON\""), f);
    return std::nullopt;
}

} // namespace korvanet
