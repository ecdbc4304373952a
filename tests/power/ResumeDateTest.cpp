// The wake moment for the next reservation, from both files' lines and the clock.
#include "power/ResumeDate.h"
#include "recording/BookedWindow.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// A one-time line: quoted start and end, a fixed "AM1" and an empty last field.
QString day(const char *start, const char *end)
{
    return QStringLiteral("\"%1\",\"%2\",\"AM1\",\"\"").arg(QLatin1String(start), QLatin1String(end));
}

// A weekly line: the day letters, the start time, a fixed "23:59" end, "FM1" and an empty last
// field.
QString week(const QString &days, const char *start)
{
    return QStringLiteral("\"%1\",\"%2\",\"23:59\",\"FM1\",\"\"").arg(days, QLatin1String(start));
}

struct Case
{
    const char *name;
    QStringList dayLines;
    QStringList weekLines;
    const char *now;        // 2016/02/08 is a Monday
    // Minutes to wake before the start, as text; an empty string means 3 and "0" means the start
    // itself.
    const char *before;
    // "2099/12/31 23:59" when no line gives a start; ResumeDate and ResumeTime are then empty.
    const char *nextResume; // "yyyy/MM/dd hh:mm"
    // Month and day have no leading zeros, as in "2/8/2016", and ResumeTime is hh:mm.
    const char *resumeDate;
    const char *resumeTime;
};

} // namespace

TEST(NearestStartAndResume, EdgeCases)
{
    // The Monday letter, since the clock in these cases is Monday 2016/02/08.
    const QString monday = QStringLiteral("月");
    // One-time lines are taken as they stand, even past ones. A weekly line is placed on the next
    // matching day counted from now, today included up to the current minute: Monday 06:30 seen
    // Monday 07:00 moves to 02/15 and wakes at 06:27.
    const Case cases[] = {
        {"one-time 07:00, Before empty: 3 minutes earlier", {day("2016/02/10 07:00", "2016/02/10 08:00")}, {},
         "2016/02/08 12:00", "", "2016/02/10 06:57", "2/10/2016", "06:57"},
        {"nothing reserved", {}, {}, "2016/02/08 12:00", "", "2099/12/31 23:59", "", ""},
        {"weekly Monday 06:30 on Monday 06:00: today", {}, {week(monday, "06:30")}, "2016/02/08 06:00", "",
         "2016/02/08 06:27", "2/8/2016", "06:27"},
        {"weekly Monday 06:30 on Monday 07:00: next Monday", {}, {week(monday, "06:30")}, "2016/02/08 07:00", "",
         "2016/02/15 06:27", "2/15/2016", "06:27"},
        {"weekly start in the current minute is not earlier: today", {}, {week(monday, "06:30")},
         "2016/02/08 06:30", "", "2016/02/08 06:27", "2/8/2016", "06:27"},
        {"weekly Sunday seen on Monday: six days ahead", {}, {week(QStringLiteral("日"), "06:30")},
         "2016/02/08 12:00", "", "2016/02/14 06:27", "2/14/2016", "06:27"},
        {"weekly line without a day letter gives nothing", {}, {week(QStringLiteral("x"), "06:30")},
         "2016/02/08 12:00", "", "2099/12/31 23:59", "", ""},
        {"the weekly candidate is earlier", {day("2016/02/09 05:00", "2016/02/09 06:00")}, {week(monday, "06:30")},
         "2016/02/08 06:00", "", "2016/02/08 06:27", "2/8/2016", "06:27"},
        {"the one-time candidate is earlier", {day("2016/02/08 06:10", "2016/02/08 06:20")},
         {week(monday, "06:30")}, "2016/02/08 06:00", "", "2016/02/08 06:07", "2/8/2016", "06:07"},
        {"the earliest of several one-time lines, in any order",
         {day("2016/03/01 10:00", "2016/03/01 11:00"), day("2016/02/20 10:00", "2016/02/20 11:00")}, {},
         "2016/02/08 12:00", "", "2016/02/20 09:57", "2/20/2016", "09:57"},
        {"a past one-time start is not skipped", {day("2016/02/01 10:00", "2016/02/01 11:00")}, {},
         "2016/02/08 12:00", "", "2016/02/01 09:57", "2/1/2016", "09:57"},
        {"Before 10", {day("2016/02/10 07:00", "2016/02/10 08:00")}, {}, "2016/02/08 12:00", "10",
         "2016/02/10 06:50", "2/10/2016", "06:50"},
        {"Before 0", {day("2016/02/10 07:00", "2016/02/10 08:00")}, {}, "2016/02/08 12:00", "0",
         "2016/02/10 07:00", "2/10/2016", "07:00"},
        {"the wake moment falls on the day before", {day("2016/02/10 00:01", "2016/02/10 01:00")}, {},
         "2016/02/08 12:00", "", "2016/02/09 23:58", "2/9/2016", "23:58"},
        {"a line that does not parse is passed over", {QStringLiteral("\"2016/02/10 07:00\"")},
         {QStringLiteral("\"月\",\"06:30\"")}, "2016/02/08 12:00", "", "2099/12/31 23:59", "", ""},
    };
    for (const Case &c : cases) {
        const QDateTime now = QDateTime::fromString(QLatin1String(c.now), QStringLiteral("yyyy/MM/dd hh:mm"));
        // NearestStart picks the earliest start over both files, and PlanResume moves it back by
        // Before.
        const ResumePlan plan = PlanResume(NearestStart(c.dayLines, c.weekLines, now), QLatin1String(c.before));
        // Compared at minute precision, which is all the lines carry.
        EXPECT_EQ(plan.NextResume.toString(QStringLiteral("yyyy/MM/dd hh:mm")), QLatin1String(c.nextResume))
            << c.name;
        EXPECT_EQ(plan.ResumeDate, QLatin1String(c.resumeDate)) << c.name;
        EXPECT_EQ(plan.ResumeTime, QLatin1String(c.resumeTime)) << c.name;
    }
}
