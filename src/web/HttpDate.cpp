/*
 * Formats instants as HTTP dates in the form "Mon, 02 Jan 2006 15:04:05 GMT". HttpDateSource keeps
 * the zone rules it last read and the text of the last second it formatted. It reads the rules
 * again only when the clock leaves the span from their reading to rulesChange, or after setZone,
 * and it formats again only when the second changes.
 */
#include "web/HttpDate.h"

#include "web/TimeZone.h"

namespace korvanet {

QString HttpDate(const Clock &clock, const QTimeZone &zone)
{
    return formatHttpDate(cTimeZone(clock, zone).TimeUtc());
}

QString formatHttpDate(const QDateTime &utc)
{
    // dayOfWeek runs from 1 (Monday) to 7, and month from 1 to 12, hence the -1 indexes.
    static constexpr const char *days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d GMT", days[d.dayOfWeek() - 1],
                             d.day(), months[d.month() - 1], d.year(), t.hour(), t.minute(),
                             t.second());
}

} // namespace korvanet

namespace korvanet {
namespace {

// When the rules read at `now` may next change: the zone's next transition, or the new
// year, whose transitions decide whether daylight saving is in use at all.
QDateTime rulesChange(const QTimeZone &zone, const QDateTime &now)
{
    // An invalid zone gives no end, so its rules stand until setZone.
    if (!zone.isValid())
        return {};
    const int year = now.toTimeZone(zone).date().year();
    QDateTime until(QDate(year + 1, 1, 1), QTime(0, 0), zone);
    if (zone.hasTransitions()) {
        const QDateTime next = zone.nextTransition(now).atUtc;
        if (next.isValid() && next < until)
            until = next;
    }
    return until;
}

qint64 secondOf(qint64 msecs)
{
    // Rounds toward minus infinity, so instants before the epoch group by whole seconds: -1 ms
    // gives (-1-999)/1000 = -1, whereas plain division gives 0 and merges it with 0..999.
    return msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
}

} // namespace

HttpDateSource::HttpDateSource(const Clock &clock, QTimeZone zone)
    : m_clock(clock), m_zone(std::move(zone))
{
}

void HttpDateSource::setZone(QTimeZone zone)
{
    m_zone = std::move(zone);
    // rulesHold needs m_rules, so the next text() reads the rules for the new zone.
    m_rules.reset();
}

QString HttpDateSource::text()
{
    // Most answers fall in a second already written out: the instant alone tells.
    const qint64 ms = m_clock.msecsSinceEpoch();
    // A clock set back before m_rulesFrom also forces the rules to be read again.
    const bool rulesHold = m_rules && ms >= m_rulesFrom && (!m_rulesUntil || ms < *m_rulesUntil);
    if (rulesHold && m_textSecond == secondOf(ms))
        return m_text;
    const QDateTime now = m_clock.now();
    if (!rulesHold) {
        m_rules.emplace(m_clock, m_zone);
        m_rules->RefreshAt(now);
        m_rulesFrom = now.toMSecsSinceEpoch();
        const QDateTime until = rulesChange(m_zone, now);
        m_rulesUntil = until.isValid() ? std::optional(until.toMSecsSinceEpoch()) : std::nullopt;
    }
    m_text = formatHttpDate(m_rules->TimeUtcAt(now));
    m_textSecond = secondOf(now.toMSecsSinceEpoch());
    return m_text;
}

} // namespace korvanet
