/*
 * Checks CheckNewReservation against one table of one-time and weekly forms, with 2026 passed as
 * the current year. single and weekly cut date and time strings into the form's separate fields.
 * Each case lists what the checked reservation must hold, or an empty list for a refusal. Around
 * every check the loop captures the web and recording log categories, so each case gets its own
 * comparison of the refusal's one log line, or of silence.
 */
#include "TestSupport.h"

#include "recording/NewReservation.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::LogCapture;

namespace {

// Cuts "2026/02/10" by position into year "2026", month "02" and day "10", and "21:00" into hour
// "21" and minute "00", so each piece lands in its own form field; the day list stays empty for a
// one-time form.
ReservationForm single(QString date, QString from, QString to, QString code = QStringLiteral("V1"), QString title = {})
{
    return {QStringLiteral("Single"), date.left(4), date.mid(5, 2), date.mid(8, 2), from.left(2), from.mid(3, 2),
            to.left(2), to.mid(3, 2), {}, std::move(code), std::move(title)};
}

ReservationForm weekly(QStringList days, QString from, QString to, QString code = QStringLiteral("V1"),
                       QString title = {})
{
    // Leaves the three date fields empty and carries the seven day boxes; boxes 1, 3 and 5 set to
    // ON, as in MonWedFri, come back as 月水金.
    return {QStringLiteral("Everyweek"), {}, {}, {}, from.left(2), from.mid(3, 2), to.left(2), to.mid(3, 2),
            std::move(days), std::move(code), std::move(title)};
}

const QStringList MonWedFri = {"", "ON", "", "ON", "", "ON", ""};

// Every rule a new reservation meets, and the log line of each refusal as it reads.
TEST(NewReservation, OneRuleBookForOneTimeAndWeekly)
{
    const QString form = QStringLiteral("- nothing stored; form ");
    // fields holds start, end and station for a one-time reservation, and days, start, end and
    // station for a weekly one.
    const struct
    {
        const char *name;
        ReservationForm asked;
        QStringList fields; // empty: refused
        QString title;
        const char *category; // of the refusal's log line; nullptr: refused silently
        QString logged;
    } cases[] = {
        {"one-time", single("2026/02/10", "21:00", "22:00"), {"2026/02/10 21:00", "2026/02/10 22:00", "AM1"}, "", nullptr, {}},
        {"one-time past midnight", single("2026/12/31", "23:30", "00:30", "V16"),
         {"2026/12/31 23:30", "2027/01/01 00:30", "FM8"}, "", nullptr, {}},
        {"title cleaned", single("2026/02/10", "21:00", "22:00", "V9", QStringLiteral("a,\"b\"\r\nc")),
         {"2026/02/10 21:00", "2026/02/10 22:00", "FM1"}, "a b  c", nullptr, {}},
        {"weekly", weekly(MonWedFri, "23:30", "00:30", "V3", " late "), {"月水金", "23:30", "00:30", "AM3"}, " late ", nullptr, {}},
        {"neither kind", [] { auto f = single("2026/02/10", "21:00", "22:00"); f.kind = "Other"; return f; }(), {}, {},
         nullptr, {}},
        {"same start and end", single("2026/02/10", "21:00", "21:00"), {}, {}, nullptr, {}},
        {"weekly same start and end", weekly(MonWedFri, "06:30", "06:30"), {}, {}, nullptr, {}},
        {"no such hour", single("2026/02/10", "24:00", "22:00"), {}, {}, "web",
         "reservation page: a time or the station is missing or out of range " + form
             + "Single 2026 02 10 24:00 to 22:00 station V1"},
        {"no such station", single("2026/02/10", "21:00", "22:00", "V17"), {}, {}, "web",
         "reservation page: a time or the station is missing or out of range " + form
             + "Single 2026 02 10 21:00 to 22:00 station V17"},
        {"a year gone by", single("2025/02/10", "21:00", "22:00"), {}, {}, "web",
         "reservation page: the date is missing or out of range " + form
             + "Single 2025 02 10 21:00 to 22:00 station V1"},
        {"ten years ahead", single("2036/02/10", "21:00", "22:00"), {}, {}, "web",
         "reservation page: the date is missing or out of range " + form
             + "Single 2036 02 10 21:00 to 22:00 station V1"},
        {"a day box that is not ON", weekly({"", "ON", "on", "", "", "", ""}, "06:30", "07:00"), {}, {}, "web",
         "reservation page: a day box holds something else than \"ON\" " + form
             + "Everyweek    06:30 to 07:00 station V1"},
        {"31 February", single("2026/02/31", "21:00", "22:00"), {}, {}, "recording",
         "one-time reservation refused: 2026/02/31 21:00 to 22:00 station code V1"},
        {"weekly without a day", weekly({"", "", "", "", "", "", ""}, "06:30", "07:00"), {}, {}, "recording",
         "weekly reservation refused: days  06:30 to 07:00 station code V1"},
    };
    // The captures are made fresh inside the loop, so one case's log line never shows in the next.
    // With 2026 as the year, 2025 and 2036 both fail the date check, while the past-midnight case
    // rolls its end into 2027/01/01 00:30.
    for (const auto &c : cases) {
        LogCapture web("web");
        LogCapture recording("recording");
        const std::optional<NewReservation> checked = CheckNewReservation(c.asked, 2026);
        // An empty field list marks a refusal. Titles are compared after cleaning: a comma becomes
        // a space, quotes drop out and CR LF become two spaces, giving "a b  c"; the weekly title
        // " late " keeps its blanks.
        if (c.fields.isEmpty()) {
            EXPECT_FALSE(checked) << c.name;
        } else {
            ASSERT_TRUE(checked) << c.name;
            // Single gives OneTime and any other accepted kind gives Weekly; the kind "Other"
            // itself is refused.
            EXPECT_EQ(checked->kind, c.asked.kind == "Single" ? NewReservation::Kind::OneTime
                                                              : NewReservation::Kind::Weekly) << c.name;
            EXPECT_EQ(checked->fields, c.fields) << c.name;
            EXPECT_EQ(checked->title, c.title) << c.name;
        }
        const QStringList webLines = web.lines(), recordingLines = recording.lines();
        // The web line repeats the form's fields joined by spaces, so the weekly form's three
        // empty date fields leave four spaces after Everyweek. 24:00 and V17 get a web line, 31
        // February only a recording line, and same start and end no line at all.
        EXPECT_EQ(webLines, c.category && QLatin1String(c.category) == "web" ? QStringList{c.logged} : QStringList())
            << c.name;
        EXPECT_EQ(recordingLines,
                  c.category && QLatin1String(c.category) == "recording" ? QStringList{c.logged} : QStringList())
            << c.name;
    }
}

} // namespace
