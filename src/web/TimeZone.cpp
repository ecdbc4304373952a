/*
 * Reads a QTimeZone's rules at one instant into a TimeZoneRecord and answers biases, names,
 * transition dates and the UTC time from that record. cTimeZone keeps the record, the range (-1,
 * 0, 1 or 2) and the error code from its last read. The constructor and CurrentRange read again on
 * the clock's time; every other getter uses what was read last. Dates that carry no zone are
 * wall-clock QDateTimes in Qt::UTC, so no zone rule moves them.
 */
#include "web/TimeZone.h"

#include <QLocale>

#include <cstdlib>

namespace korvanet {
namespace {

// Windows' ERROR_FILE_NOT_FOUND: the zone's data could not be found.
constexpr quint32 ZoneDataMissing = 2;

// Qt numbers Monday 1 to Sunday 7, so % 7 turns Sunday into 0 as SystemTime wants and leaves the
// other days as they are; milliseconds stay 0.
SystemTime systemTimeOf(const QDateTime &wall)
{
    SystemTime s;
    s.year = wall.date().year();
    s.month = wall.date().month();
    s.dayOfWeek = wall.date().dayOfWeek() % 7;
    s.day = wall.date().day();
    s.hour = wall.time().hour();
    s.minute = wall.time().minute();
    s.second = wall.time().second();
    return s;
}

// A name holding a NUL is cut there and not trimmed; a name without one is only trimmed of
// surrounding whitespace.
QString upToNul(const QString &name)
{
    const qsizetype nul = name.indexOf(QChar(0));
    return nul >= 0 ? name.left(nul) : name.trimmed();
}

} // namespace

QDateTime wallClock(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime zeroDate()
{
    return wallClock(QDate(1899, 12, 30), QTime(0, 0));
}

// A rule with a year is that calendar date as it stands; with year 0 the days of `month` in
// `currentYear` are scanned for the rule's weekday.
QDateTime transitionDate(const SystemTime &rule, int currentYear)
{
    const QTime time(rule.hour, rule.minute, rule.second);
    if (rule.year != 0)
        return wallClock(QDate(rule.year, rule.month, rule.day), time);

    const QDate first(currentYear, rule.month, 1);
    const int last = first.daysInMonth();
    const auto matches = [&](int day) {
        return first.addDays(day - 1).dayOfWeek() % 7 == rule.dayOfWeek;
    };
    int found = 0;
    // Days 1 to 4 count matches forward: if the month's first Sunday is day 3, a rule for the
    // second Sunday reaches count 2 on day 10. Any other day value, 5 included, takes the first
    // match scanning back from the month's last day.
    if (rule.day >= 1 && rule.day <= 4) {
        int count = 0;
        for (int day = 1; day <= last && !found; ++day)
            if (matches(day) && ++count == rule.day)
                found = day;
    } else {
        for (int day = last; day >= 1 && !found; --day)
            if (matches(day))
                found = day;
    }
    // When no day matched, the zero date stands in as the answer.
    if (!found)
        return zeroDate();
    return wallClock(QDate(currentYear, rule.month, found), time);
}

int readTimeZoneInformation(const QTimeZone &zone, const QDateTime &now, TimeZoneRecord &record,
                            quint32 &error)
{
    // Reset first, so no field from an earlier read survives a failed or daylight-free one.
    record = {};
    if (!zone.isValid()) {
        error = ZoneDataMissing;
        return -1;
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const int standardOffset = zone.standardTimeOffset(now);
    // Taken from the standard offset, so daylight saving never enters Bias: an offset of +32400 s
    // gives -540.
    record.Bias = -standardOffset / 60;
    record.StandardName = zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName, english);
    record.DaylightName = zone.displayName(QTimeZone::DaylightTime, QTimeZone::LongName, english);

    // The year's transitions decide whether daylight saving is in use at all.
    const int year = now.toTimeZone(zone).date().year();
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), zone);
    const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), zone);
    bool toDaylight = false;
    bool toStandard = false;
    for (const QTimeZone::OffsetData &t : zone.transitions(from, to)) {
        // The offset in force one second before the change, used to turn the UTC instant into the
        // wall-clock time the old rule showed.
        const int before = t.atUtc.addSecs(-1).toTimeZone(zone).offsetFromUtc();
        // Only the year's first change into daylight time and first change back are kept; later
        // transitions in the same year are skipped.
        if (t.daylightTimeOffset > 0 && !toDaylight) {
            toDaylight = true;
            record.DaylightBias = -t.daylightTimeOffset / 60;
            // The rule names the wall-clock time in force just before the change.
            record.DaylightDate = systemTimeOf(t.atUtc.toUTC().addSecs(before).toTimeZone(QTimeZone::utc()));
        } else if (t.daylightTimeOffset == 0 && !toStandard) {
            toStandard = true;
            record.StandardDate = systemTimeOf(t.atUtc.toUTC().addSecs(before).toTimeZone(QTimeZone::utc()));
        }
    }
    // A year without both directions counts as no daylight saving: range 0, with the daylight bias
    // and both dates zeroed.
    if (!toDaylight || !toStandard) {
        record.DaylightBias = 0;
        record.DaylightDate = {};
        record.StandardDate = {};
        return 0;
    }
    return zone.isDaylightTime(now) ? 2 : 1;
}

cTimeZone::cTimeZone(const Clock &clock, QTimeZone zone)
    : m_clock(clock), m_zone(std::move(zone))
{
    Refresh();
}

void cTimeZone::Refresh()
{
    RefreshAt(m_clock.now());
}

void cTimeZone::RefreshAt(const QDateTime &now)
{
    m_range = readTimeZoneInformation(m_zone, now, m_record, m_error);
}

qint32 cTimeZone::Bias() const
{
    // The range picks which bias is added to the base: standard time adds StandardBias, daylight
    // time adds DaylightBias, and -1 gives 0.
    switch (m_range) {
    case 0: return m_record.Bias;
    case 1: return m_record.Bias + m_record.StandardBias;
    case 2: return m_record.Bias + m_record.DaylightBias;
    default: return 0;
    }
}

qint32 cTimeZone::BiasDaylight() const { return m_range == -1 ? 0 : m_record.DaylightBias; }
qint32 cTimeZone::BiasStandard() const { return m_range == -1 ? 0 : m_record.StandardBias; }
qint32 cTimeZone::BiasUtc() const { return m_range == -1 ? 0 : m_record.Bias; }

// Unlike the const getters, this reads the zone again on the clock's time before answering.
int cTimeZone::CurrentRange()
{
    Refresh();
    return m_range;
}

QString cTimeZone::CurrentRangeName() const
{
    switch (m_range) {
    case 0: return QStringLiteral("The system cannot determine the current time zone.");
    case 1: return QStringLiteral("Standard Time");
    case 2: return QStringLiteral("Daylight Savings Time");
    // Range -1 names the error code, e.g. "System Error (2)." for a zone without data.
    default: return QStringLiteral("System Error (%1).").arg(m_error);
    }
}

QDateTime cTimeZone::DateDaylight() const
{
    // The transition is worked out for the year of the zone's local time now, not the year the
    // record was read in.
    return m_range == -1 ? zeroDate() : transitionDate(m_record.DaylightDate, TimeLocal().date().year());
}

QDateTime cTimeZone::DateStandard() const
{
    return m_range == -1 ? zeroDate() : transitionDate(m_record.StandardDate, TimeLocal().date().year());
}

QDateTime cTimeZone::TimeLocal() const
{
    const QDateTime now = m_clock.now();
    return m_zone.isValid() ? now.toTimeZone(m_zone) : now;
}

QDateTime cTimeZone::TimeUtc() const
{
    return TimeUtcAt(m_clock.now());
}

// The local wall clock plus Bias minutes: 09:00 local with bias -540 gives 00:00 UTC.
QDateTime cTimeZone::TimeUtcAt(const QDateTime &now) const
{
    if (m_range == -1)
        return zeroDate();
    const QDateTime local = m_zone.isValid() ? now.toTimeZone(m_zone) : now;
    return wallClock(local.date(), local.time()).addSecs(qint64(Bias()) * 60);
}

QString cTimeZone::NameDaylight() const { return m_range == -1 ? QString() : upToNul(m_record.DaylightName); }
QString cTimeZone::NameStandard() const { return m_range == -1 ? QString() : upToNul(m_record.StandardName); }

// The sign is the opposite of the bias, since bias is UTC minus local: -540 gives "+0900", -330
// gives "+0530", 0 gives "+0000".
QString cTimeZone::Offset() const
{
    if (m_range == -1)
        return QString();
    const int bias = Bias();
    const int minutes = std::abs(bias);
    return QStringLiteral("%1%2%3")
        .arg(bias <= 0 ? QLatin1Char('+') : QLatin1Char('-'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace korvanet
