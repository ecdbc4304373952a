#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace korvanet {

// A transition rule or date in the shape the time zone record carries it: with a
// year it is a calendar date; with year 0 it is "the day-th dayOfWeek of month"
// (day 5 = the last one) of the current year.
struct SystemTime
{
    int year = 0;
    int month = 0;
    int dayOfWeek = 0; // 0 = Sunday
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// The zone's rules at one instant. Biases are minutes with UTC = local time + bias.
struct TimeZoneRecord
{
    qint32 Bias = 0;
    QString StandardName;
    SystemTime StandardDate;
    qint32 StandardBias = 0;
    QString DaylightName;
    SystemTime DaylightDate;
    qint32 DaylightBias = 0;
};

// Dates without a zone (transition dates, the zero date) are wall-clock values held
// as QDateTime in Qt::UTC, so that no zone rule shifts them.
QDateTime wallClock(QDate date, QTime time);
QDateTime zeroDate();

// The transition date of `rule` for `currentYear`.
QDateTime transitionDate(const SystemTime &rule, int currentYear);

// The record of `zone` at `now` from tzdata. Returns the range: -1 (no zone data;
// `error` is set), 0 (no daylight saving this year), 1 (standard time), 2 (daylight).
int readTimeZoneInformation(const QTimeZone &zone, const QDateTime &now,
                            TimeZoneRecord &record, quint32 &error);

// The local time zone as the web server's Date line needs it, on the program's clock.
class cTimeZone
{
public:
    explicit cTimeZone(const Clock &clock, QTimeZone zone = QTimeZone::systemTimeZone());

    qint32 Bias() const;
    qint32 BiasDaylight() const;
    qint32 BiasStandard() const;
    qint32 BiasUtc() const;
    int CurrentRange();
    QString CurrentRangeName() const;
    QDateTime DateDaylight() const;
    QDateTime DateStandard() const;
    QDateTime TimeLocal() const;
    QDateTime TimeUtc() const;
    // The same at `now`, a time the clock gave.
    QDateTime TimeUtcAt(const QDateTime &now) const;
    QString NameDaylight() const;
    QString Offset() const;
    QString NameStandard() const;
    void Refresh();
    // Reads the zone's rules in force at `now`, a time the clock gave.
    void RefreshAt(const QDateTime &now);

private:
    const Clock &m_clock;
    QTimeZone m_zone;
    TimeZoneRecord m_record;
    int m_range = -1;
    quint32 m_error = 0;
};

} // namespace korvanet
