#include "web/HttpDate.h"

#include "web/TimeZone.h"

namespace korvanet {

QString HttpDate(const Clock &clock, const QTimeZone &zone)
{
    return formatHttpDate(cTimeZone(clock, zone).TimeUtc());
}

QString formatHttpDate(const QDateTime &utc)
{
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
