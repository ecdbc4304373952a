#include "web/HttpDate.h"
#include "web/TimeZone.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

Clock clockAt(const QDateTime &when)
{
    Clock clock;
    clock.setNow(when);
    return clock;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

TEST(HttpDate, FormatsRfc1123InEnglish)
{
    EXPECT_EQ(formatHttpDate(utc(2026, 12, 3, 14, 5, 9)), QStringLiteral("Thu, 03 Dec 2026 14:05:09 GMT"));
    EXPECT_EQ(formatHttpDate(zeroDate()), QStringLiteral("Sat, 30 Dec 1899 00:00:00 GMT"));
    const Clock clock = clockAt(utc(2026, 12, 3, 14, 5, 9));
    EXPECT_EQ(HttpDate(clock, QTimeZone("Asia/Tokyo")), QStringLiteral("Thu, 03 Dec 2026 14:05:09 GMT"));
    EXPECT_EQ(HttpDate(clock, QTimeZone("America/New_York")), QStringLiteral("Thu, 03 Dec 2026 14:05:09 GMT"));
    EXPECT_EQ(HttpDate(clock, QTimeZone("Europe/Berlin")), QStringLiteral("Thu, 03 Dec 2026 14:05:09 GMT"));
}

// The kept rules and text give what a fresh reading gives, as the clock moves across
// a second, a daylight saving change, a new year and back.
TEST(HttpDate, KeptRulesAnswerAsAFreshReading)
{
    const QDateTime steps[] = {
        utc(2026, 3, 29, 0, 59, 58), utc(2026, 3, 29, 0, 59, 58).addMSecs(999), utc(2026, 3, 29, 0, 59, 59),
        utc(2026, 3, 29, 1, 0, 0), utc(2026, 3, 29, 1, 0, 1), utc(2026, 10, 25, 0, 59, 59),
        utc(2026, 10, 25, 1, 0, 0), utc(2026, 12, 31, 22, 59, 59), utc(2026, 12, 31, 23, 0, 0),
        utc(2027, 1, 1, 0, 0, 0), utc(2026, 3, 29, 0, 59, 59), utc(2026, 3, 29, 0, 59, 59)};
    for (const char *zoneName : {"Europe/Berlin", "America/New_York", "Asia/Tokyo", "No/Such_Zone"}) {
        const QTimeZone zone(zoneName);
        Clock clock;
        HttpDateSource dates(clock, zone);
        for (const QDateTime &when : steps) {
            clock.setNow(when);
            EXPECT_EQ(dates.text(), HttpDate(clock, zone)) << zoneName << " " << when.toString(Qt::ISODateWithMs).toStdString();
        }
    }
}

TEST(cTimeZone, ZoneWithoutDaylightSaving)
{
    const Clock clock = clockAt(utc(2026, 7, 1, 3, 0, 0));
    cTimeZone tz(clock, QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(tz.CurrentRange(), 0);
    EXPECT_EQ(tz.CurrentRangeName(), QStringLiteral("The system cannot determine the current time zone."));
    EXPECT_EQ(tz.Bias(), -540);
    EXPECT_EQ(tz.BiasUtc(), -540);
    EXPECT_EQ(tz.BiasDaylight(), 0);
    EXPECT_EQ(tz.Offset(), QStringLiteral("+0900"));
    EXPECT_EQ(tz.TimeLocal().time(), QTime(12, 0));
    EXPECT_EQ(tz.TimeUtc(), utc(2026, 7, 1, 3, 0, 0));
}

TEST(cTimeZone, DaylightSavingInSummerAndWinter)
{
    const Clock summer = clockAt(utc(2026, 7, 1, 12, 0, 0));
    cTimeZone tz(summer, QTimeZone("Europe/Berlin"));
    EXPECT_EQ(tz.CurrentRange(), 2);
    EXPECT_EQ(tz.CurrentRangeName(), QStringLiteral("Daylight Savings Time"));
    EXPECT_EQ(tz.BiasUtc(), -60);
    EXPECT_EQ(tz.BiasDaylight(), -60);
    EXPECT_EQ(tz.BiasStandard(), 0);
    EXPECT_EQ(tz.Bias(), -120);
    EXPECT_EQ(tz.Offset(), QStringLiteral("+0200"));
    EXPECT_EQ(tz.TimeUtc(), utc(2026, 7, 1, 12, 0, 0));
    // Last Sunday of March at 02:00 and of October at 03:00 (wall clock).
    EXPECT_EQ(tz.DateDaylight(), utc(2026, 3, 29, 2, 0, 0));
    EXPECT_EQ(tz.DateStandard(), utc(2026, 10, 25, 3, 0, 0));
    EXPECT_FALSE(tz.NameStandard().isEmpty());

    const Clock winter = clockAt(utc(2026, 1, 15, 12, 0, 0));
    cTimeZone ny(winter, QTimeZone("America/New_York"));
    EXPECT_EQ(ny.CurrentRange(), 1);
    EXPECT_EQ(ny.CurrentRangeName(), QStringLiteral("Standard Time"));
    EXPECT_EQ(ny.Bias(), 300);
    EXPECT_EQ(ny.Offset(), QStringLiteral("-0500"));
    EXPECT_EQ(ny.TimeUtc(), utc(2026, 1, 15, 12, 0, 0));
}

TEST(cTimeZone, MissingZoneDataGivesTheZeroDate)
{
    const Clock clock = clockAt(utc(2026, 7, 1, 12, 0, 0));
    cTimeZone tz(clock, QTimeZone("No/Such_Zone"));
    EXPECT_EQ(tz.CurrentRange(), -1);
    EXPECT_EQ(tz.CurrentRangeName(), QStringLiteral("System Error (2)."));
    EXPECT_EQ(tz.Bias(), 0);
    EXPECT_EQ(tz.Offset(), QString());
    EXPECT_EQ(tz.NameStandard(), QString());
    EXPECT_EQ(tz.TimeUtc(), zeroDate());
    EXPECT_EQ(tz.DateDaylight(), zeroDate());
    EXPECT_EQ(HttpDate(clock, QTimeZone("No/Such_Zone")), QStringLiteral("Sat, 30 Dec 1899 00:00:00 GMT"));
}

TEST(TransitionDate, RulesAndFixedDates)
{
    struct Case { SystemTime rule; int year; QDateTime expected; } cases[] = {
        {{0, 3, 0, 5, 2, 0, 0, 0}, 2026, utc(2026, 3, 29, 2, 0, 0)},   // last Sunday of March
        {{0, 3, 0, 5, 2, 0, 0, 0}, 2027, utc(2027, 3, 28, 2, 0, 0)},
        {{0, 3, 0, 2, 2, 0, 0, 0}, 2026, utc(2026, 3, 8, 2, 0, 0)},    // second Sunday of March
        {{0, 11, 0, 1, 2, 0, 0, 0}, 2026, utc(2026, 11, 1, 2, 0, 0)},  // first Sunday of November
        {{0, 9, 6, 4, 23, 59, 59, 0}, 2026, utc(2026, 9, 26, 23, 59, 59)}, // fourth Saturday
        {{2024, 4, 0, 7, 3, 0, 0, 0}, 2026, utc(2024, 4, 7, 3, 0, 0)},  // a fixed date
    };
    for (const Case &c : cases)
        EXPECT_EQ(transitionDate(c.rule, c.year), c.expected) << c.expected.toString().toStdString();
}

} // namespace
