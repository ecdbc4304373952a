// The reservation page's text: the list's columns, the date selects and the
// station names table.
#include "TestSupport.h"

#include "web/ReservesPage.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

QString w(int n)
{
    return QString(n, QChar(0x3000));
}

TEST(ReservesPage, RowColumnsPaddedByShiftJisBytes)
{
    const struct
    {
        QStringList columns;
        QString row;
    } cases[] = {
        // 7 letters take 14 bytes: 4 blanks to 18.
        {{"日月火水木金土", "06:30", "07:00", "FM1", ""},
         "日月火水木金土" + w(2) + "06:30" + w(5) + " 07:00" + w(5) + " FM1" + w(5)},
        // Half-width katakana take one byte each.
        {{"2026/12/20", "21:00", "22:00", "AM1", "ｱｲｳ  ｴ"},
         "2026/12/20" + w(4) + "21:00" + w(5) + " 22:00" + w(5) + " AM1" + w(5) + "ｱｲｳ" + w(1) + "ｴ"},
        // A column wider than its width is neither cut nor padded.
        {{"2026/12/20", "21:00:00:00:00:00", "22:00", "FM8", "x"},
         "2026/12/20" + w(4) + "21:00:00:00:00:00" + "22:00" + w(5) + " FM8" + w(5) + "x"},
        // A character Shift_JIS cannot hold is shown as one "?" byte wide.
        {{"日", "23:30", "00:30", "€", "t"},
         "日" + w(8) + "23:30" + w(5) + " 00:30" + w(5) + " €" + w(6) + "t"},
    };
    for (const auto &c : cases) {
        const QStringList &k = c.columns;
        EXPECT_EQ(ReservationRow(k[0], k[1], k[2], k[3], k[4]), c.row) << k.join('|').toStdString();
    }
}

// The year list starts at today's year and runs over the nine after it, whatever
// the year; today's year, month and day are pre-selected.
TEST(ReservesPage, DateSelectsFollowToday)
{
    const QString page = ReservesPageText({}, {}, QDate(2031, 2, 28), {});
    QString years = "<select size=\"1\" name=\"Year\">\r\n<option selected>2031</option>\r\n";
    for (int year = 2032; year <= 2040; ++year)
        years += QStringLiteral("<option>%1</option>\r\n").arg(year);
    years += "</select>年 \r\n<select size=\"1\" name=\"Month\">\r\n<option>01</option>\r\n"
             "<option selected>02</option>\r\n<option>03</option>\r\n";
    EXPECT_TRUE(page.contains(years)) << page.toStdString();
    EXPECT_TRUE(page.contains("<option>27</option>\r\n<option selected>28</option>\r\n<option>29</option>\r\n"
                              "<option>30</option>\r\n<option>31</option>\r\n</select> 日</td>\r\n"));
    EXPECT_EQ(page.count(" selected"), 3);
    EXPECT_FALSE(page.contains("<option>2030</option>"));
    EXPECT_FALSE(page.contains("<option>2041</option>"));
}

TEST(ReservesPage, StationNamesTableOnlyWithANameAndEscaped)
{
    std::array<QString, PresetCount> names;
    const QString tail = "</form>\r\n<HR>\r\n<p><font size=\"2\"><a href=\"default.asp\">戻る</a></font></p>\r\n"
                         "</body>\r\n</html>";
    EXPECT_TRUE(ReservesPageText({}, {}, QDate(2026, 12, 13), names).endsWith(tail));

    names[0] = "NHK <1>";
    names[15] = "R&B";
    QString table = "</form>\r\n<table border='1' cellpadding='0' cellspacing='1' bordercolor='#C0C0C0' width='500' "
                    "bordercolorlight='#808080' bordercolordark='#808080'>\r\n";
    for (const int first : {0, 8}) {
        table += "  <tr>\r\n";
        for (int i = first; i < first + 8; ++i)
            table += QStringLiteral("    <td width='%1' align='center' bgcolor='#E0E0E0'><font size='2'>%2%3</font></td>\r\n")
                         .arg(i - first < 4 ? "12%" : "13%", first == 0 ? "AM" : "FM")
                         .arg(i - first + 1);
        table += "  </tr>\r\n  <tr>\r\n";
        for (int i = first; i < first + 8; ++i)
            table += QStringLiteral("    <td width='%1' align='center'><font size='2'>%2</font></td>\r\n")
                         .arg(i - first < 4 ? "12%" : "13%",
                              i == 0 ? "NHK &lt;1&gt;" : i == 15 ? "R&amp;B" : "");
        table += "  </tr>\r\n";
    }
    table += "</table>\r\n<HR>\r\n";
    EXPECT_TRUE(ReservesPageText({}, {}, QDate(2026, 12, 13), names).contains(table));
}

} // namespace
