#pragma once

#include "base/Clock.h"
#include "web/TimeZone.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace korvanet {

// The text after "Date: ": the clock's time in GMT, RFC 1123 form, English names.
QString HttpDate(const Clock &clock, const QTimeZone &zone = QTimeZone::systemTimeZone());

// "Thu, 03 Dec 2026 14:05:09 GMT" from a UTC wall-clock value.
QString formatHttpDate(const QDateTime &utc);

// HttpDate() for every response of a server. The zone's rules are read once for each
// stretch in which they cannot change (up to the zone's next transition or new year)
// and the text once a second, so answering a page costs no time zone lookups.
class HttpDateSource
{
public:
    explicit HttpDateSource(const Clock &clock, QTimeZone zone = QTimeZone::systemTimeZone());

    QString text();
    void setZone(QTimeZone zone);

private:
    const Clock &m_clock;
    QTimeZone m_zone;
    std::optional<cTimeZone> m_rules;
    qint64 m_rulesFrom = 0;               // milliseconds since the epoch
    std::optional<qint64> m_rulesUntil;   // none: for good
    std::optional<qint64> m_textSecond;
    QString m_text;
};

} // namespace korvanet
