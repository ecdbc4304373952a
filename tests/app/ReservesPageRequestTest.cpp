// The reservation page as a browser gets it from the running program: the form
// posted over a real connection, the reservation files it changes, and the page
// it answers with.
#include "CoreFixture.h"

#include "base/ShiftJis.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// The page on 13 December 2026 with no station names; {LIST} stands for the
// reservation rows and the braced names for the options of the selects.
const char *const Page = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet_予約の追加と削除</title>
<form name="fm1" method="POST" action="reserves.asp">
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>タイマー録音</B><BR>
<HR>
<fieldset style="width: 600; padding: 2; height:110">
<legend><font size="2">予約済みリスト</font></legend>
<SELECT size="6" name="Reserve" multiple multiple style="font-family: ＭＳ ゴシック">
<OPTION value="">日時/曜日　　　　開始時刻　　　　終了時刻　　　　放送局　　　　タイトル</OPTION>
{LIST}</SELECT>
<input type="submit" value="削除" name="B1"
></fieldset><p>
</p>
</form>
<form name="fm2" method="POST" action="reserves.asp">
<fieldset style="width: 600; padding: 2">
<legend>新しい予約</legend>
<table border="0" cellpadding="0" cellspacing="0" style="border-collapse: collapse" bordercolor="#111111" width="526">
  <tr>
    <td style="border-style: none; border-width: medium" colspan="8">日付の指定</td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R1" value="Single" checked>1回だけ</td>
    <td style="border-style: none; border-width: medium" colspan="8">
<select size="1" name="Year">
{YEARS}</select>年{BLANK}
<select size="1" name="Month">
{MONTHS}</select>月{BLANK}
<select size="1" name="Date">
{DATES}</select> 日</td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R1" value="Everyweek">毎週</td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D0" value="ON"><font color="#FF0000">日</font></td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D1" value="ON">月</td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D2" value="ON">火</td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D3" value="ON">水</td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D4" value="ON">木</td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D5" value="ON">金</td>
    <td style="border-style: none; border-width: medium"><input type="checkbox" name="D6" value="ON"><font color="#0000FF">土</font></td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium" colspan="8"></td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium">時刻の指定</td>
    <td style="border-style: none; border-width: medium" colspan="8">
<select size="1" name="Hour">
{HOURS}</select>：
<select size="1" name="Min">
{MINUTES}</select>～
<select size="1" name="HourE">
{HOURS}</select>：
<select size="1" name="MinE">
{MINUTES}</select></td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium" align="center">放送局</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V1" checked>AM1</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V2">AM2</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V3">AM3</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V4">AM4</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V5">AM5</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V6">AM6</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V7">AM7</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V8">AM8</td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium"></td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V9">FM1</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V10">FM2</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V11">FM3</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V12">FM4</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V13">FM5</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V14">FM6</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V15">FM7</td>
    <td style="border-style: none; border-width: medium"><input type="radio" name="R2" value="V16">FM8</td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium">タイトル（オプション）</td>
    <td style="border-style: none; border-width: medium" colspan="8"><input type="text" name="T1" size="26"></td>
  </tr>
  <tr>
    <td style="border-style: none; border-width: medium" colspan="8"><input type="submit" value="追加" name="B1"></td>
  </tr>
</table>
</fieldset><p>
</p>
</p>
</form>
<HR>
<p><font size="2"><a href="default.asp">戻る</a></font></p>
</body>
</html>)";

// "<option>n</option>" lines for from … to, with " selected" on `selected`.
QString options(int from, int to, int selected, int digits)
{
    // Builds one select's option lines, one per value. Example: options(1, 12, 12, 2) gives
    // "<option>01</option>" through "<option>11</option>" and then "<option selected>12</option>",
    // each ending in "\n". A `selected` outside the range, such as the -1 used for hours and
    // minutes, marks no option.
    QString text;
    // The first arg fills %1 with the marker or nothing; the second fills %2 with n padded with
    // zeros to `digits` places.
    for (int n = from; n <= to; ++n)
        text += QStringLiteral("<option%1>%2</option>\n")
                    .arg(n == selected ? " selected" : "")
                    .arg(n, digits, 10, QLatin1Char('0'));
    return text;
}

// `n` full-width spaces.
QString w(int n)
{
    // U+3000 is the ideographic space. It takes two bytes in Shift_JIS, so w(4) fills eight bytes
    // of a column.
    return QString(n, QChar(0x3000));
}

// The page as the browser receives it, with `list` as the OPTION lines of the
// reservations.
QByteArray expectedPage(const QStringList &list)
{
    // The template is written in UTF-8 and turned into Shift_JIS only at the end, to match the
    // charset the page declares.
    QString page = QString::fromUtf8(Page);
    QString rows;
    // Each row gets its own line break. With an empty list the placeholder vanishes and
    // "</SELECT>" follows the heading option directly.
    for (const QString &row : list)
        rows += row + "\n";
    // replace() changes every occurrence, so {HOURS}, {MINUTES} and {BLANK} are each filled in
    // twice. The preselected year, month and day, 2026/12/13, follow the clock that SetUp sets.
    // The "\n" to "\r\n" step must come last, so that the breaks added by the rows and options
    // become CRLF too.
    page.replace("{LIST}", rows)
        .replace("{YEARS}", options(2026, 2035, 2026, 4))
        .replace("{MONTHS}", options(1, 12, 12, 2))
        .replace("{DATES}", options(1, 31, 13, 2))
        .replace("{HOURS}", options(0, 23, -1, 2))
        .replace("{MINUTES}", options(0, 59, -1, 2))
        .replace("{BLANK}", " ")
        .replace("\n", "\r\n");
    return toShiftJis(page);
}

// The rows of the reservations below: the columns filled with blanks to 18, 16, 16
// and 13 Shift_JIS bytes, every two blanks shown as one full-width space.
const QString Row20 = "<OPTION value=\"2026/12/20 21:00\">2026/12/20" + w(4) + "21:00" + w(5) + " 22:00" + w(5)
                      + " AM1" + w(5) + "</OPTION>";
// The start column is 18 bytes: "2026/12/20" is 10 bytes and w(4) adds 8. Each time column is 16
// bytes: 5 for the time, 10 from w(5), and one half-width blank for the odd byte left. The station
// column is 13 bytes: 3 plus 10. In Row24 the end, 00:30, falls on the next day but only its time
// is shown. The two ASCII blanks in the title appear as one full-width space.
const QString Row24 = "<OPTION value=\"2026/12/24 23:30\">2026/12/24" + w(4) + "23:30" + w(5) + " 00:30" + w(5)
                      + " FM3" + w(5) + "ニュース　特集</OPTION>";
// A day line without a title field is listed like one with an empty title.
const QString Row21 = "<OPTION value=\"2026/12/21 06:00\">2026/12/21" + w(4) + "06:00" + w(5) + " 06:30" + w(5)
                      + " AM2" + w(5) + "</OPTION>";
// Row20b has the same start value as Row20. Its "&" has to appear escaped as "&amp;".
const QString Row20b = "<OPTION value=\"2026/12/20 21:00\">2026/12/20" + w(4) + "21:00" + w(5) + " 21:30" + w(5)
                       + " FM2" + w(5) + "Jazz &amp; Blues</OPTION>";
// A weekly row's value joins its days and its start with "|". "月水金" is 6 bytes, and w(6) brings it
// to 18.
const QString RowMonWedFri = "<OPTION value=\"月水金|06:30\">月水金" + w(6) + "06:30" + w(5) + " 07:00" + w(5)
                             + " FM1" + w(5) + "朝の番組</OPTION>";
// "日" is 2 bytes, and w(8) makes up the remaining 16 of the 18.
const QString RowSun = "<OPTION value=\"日|23:30\">日" + w(8) + "23:30" + w(5) + " 00:30" + w(5) + " AM8" + w(5)
                       + "</OPTION>";

// Booked before each case: one-time lines with and without a title (one of three
// fields), two of them starting at the same minute; weekly lines with and without.
const char *const DayFile = "\"2026/12/20 21:00\",\"2026/12/20 22:00\",\"AM1\",\"\"\n"
                            "\"2026/12/24 23:30\",\"2026/12/25 00:30\",\"FM3\",\"ニュース  特集\"\n"
                            "\"2026/12/21 06:00\",\"2026/12/21 06:30\",\"AM2\"\n"
                            "\"2026/12/20 21:00\",\"2026/12/20 21:30\",\"FM2\",\"Jazz & Blues\"\n";
// The booked lines and one that names no start (a title's line break once made such lines).
const std::string DayFileWithUnreadable = std::string(DayFile) + " b\"\n";
// A weekly line holds days, start, end, station and title. An end earlier than its start, as in
// the Sunday line, runs past midnight.
const char *const WeekFile = "\"月水金\",\"06:30\",\"07:00\",\"FM1\",\"朝の番組\"\n"
                             "\"日\",\"23:30\",\"00:30\",\"AM8\",\"\"\n";
// The expected order is the day-file lines as they stand in the file, then the weekly lines.
const QStringList Booked{Row20, Row24, Row21, Row20b, RowMonWedFri, RowSun};

// The literals are written with "\n" for readability and stored as the CRLF, Shift_JIS bytes that
// the expected after-states also use.
QByteArray fileBytes(const char *lines)
{
    return toShiftJis(QString::fromUtf8(lines).replace("\n", "\r\n"));
}

// A form body as a browser sends it from a Shift_JIS page.
QByteArray form(const QList<QPair<QByteArray, QString>> &fields)
{
    // Names go out as raw bytes. Each value is encoded in Shift_JIS and then percent-encoded, and
    // %20 becomes "+", so "a b" is sent as "a+b". Repeated names, such as several "Reserve", stay
    // in their order.
    QByteArrayList parts;
    for (const auto &[name, value] : fields)
        parts << name + "=" + toShiftJis(value).toPercentEncoding().replace("%20", "+");
    return parts.join('&');
}

QByteArray bodyOf(const QByteArray &response)
{
    // The body starts after the blank line that ends the headers.
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// The fields of a complete one-time booking; `change` replaces or drops some.
QList<QPair<QByteArray, QString>> single(const QList<QPair<QByteArray, QString>> &change)
{
    // The defaults book 2027/01/05 08:00–09:00 on V2, which the page labels AM2, with no title.
    // The submit button B1 stays last. `change` is applied in order: "<drop>" removes the field, a
    // known name gets the new value, and an unknown name, such as a day box, is inserted before
    // B1.
    QList<QPair<QByteArray, QString>> fields{{"R1", "Single"}, {"Year", "2027"}, {"Month", "01"}, {"Date", "05"},
                                             {"Hour", "08"},    {"Min", "00"},    {"HourE", "09"},  {"MinE", "00"},
                                             {"R2", "V2"},      {"T1", ""},       {"B1", "追加"}};
    for (const auto &[name, value] : change) {
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const auto &f) { return f.first == name; });
        if (value == "<drop>")
            fields.erase(it);
        else if (it != fields.end())
            it->second = value;
        else
            fields.insert(fields.size() - 1, {name, value});
    }
    return fields;
}

QList<QPair<QByteArray, QString>> weekly(const QList<QPair<QByteArray, QString>> &change)
{
    // single() keeps R1 first, so fields[0] is the radio that picks one-time or weekly. The date
    // fields are still sent, as a browser sends every select. Unchecked day boxes are left out.
    QList<QPair<QByteArray, QString>> fields = single(change);
    fields[0].second = "Everyweek";
    return fields;
}

class ReservesPageRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is set before start(), so the page's default date and the check for past years
        // both count from 2026/12/13.
        fixture.clock.setNow(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        ASSERT_EQ(fixture.start(), std::nullopt);
    }
    QString dayPath() const { return fixture.home.filePath("reserve_day.dat"); }
    QString weekPath() const { return fixture.home.filePath("reserve_week.dat"); }

    CoreFixture fixture;
};

// The cases share one running program but not their files: both files are rewritten before each
// request, so the order of the cases matters only through the program's own state.
TEST_F(ReservesPageRequest, ListsAddsRefusesAndDeletes)
{
    // 1025 bytes, one more than 1 KiB.
    const QByteArray title1K(1025, 'x');
    const struct Case
    {
        const char *name;
        // nullptr means DayFile, while "" writes an empty file.
        const char *day;  // reserve_day.dat before (nullptr: the booked lines)
        const char *week; // reserve_week.dat before
        QByteArray body;  // POST body; empty for a GET
        const char *query;
        // Because an empty value means "unchanged", every case that changes a file gives its full
        // expected contents.
        QByteArray dayAfter;  // empty: unchanged
        QByteArray weekAfter; // empty: unchanged
        // These are the OPTION rows expected after the request, given in the order the page lists
        // them.
        QStringList list;     // rows shown after
    } cases[] = {
        {"empty files", "", "", {}, "", {}, {}, {}},
        {"mixed list", nullptr, nullptr, {}, "", {}, {}, Booked},
        {"one-time over midnight is stored with the next day's end", nullptr, nullptr,
         form(single({{"Year", "2026"}, {"Month", "12"}, {"Date", "31"}, {"Hour", "23"}, {"HourE", "01"},
                      {"R2", "V10"}, {"T1", "年越し"}})),
         "", fileBytes(DayFile) + toShiftJis("\"2026/12/31 23:00\",\"2027/01/01 01:00\",\"FM2\",\"年越し\"\r\n"), {},
         Booked.mid(0, 4) + QStringList{"<OPTION value=\"2026/12/31 23:00\">2026/12/31" + w(4) + "23:00" + w(5)
                                        + " 01:00" + w(5) + " FM2" + w(5) + "年越し</OPTION>"}
             + Booked.mid(4)},
        {"weekly on Sunday and Saturday", nullptr, nullptr,
         form(weekly({{"D0", "ON"}, {"D6", "ON"}, {"Hour", "10"}, {"HourE", "11"}, {"MinE", "15"}, {"R2", "V16"},
                      {"T1", "週末"}})),
         "", {}, fileBytes(WeekFile) + toShiftJis("\"日土\",\"10:00\",\"11:15\",\"FM8\",\"週末\"\r\n"),
         Booked + QStringList{"<OPTION value=\"日土|10:00\">日土" + w(7) + "10:00" + w(5) + " 11:15" + w(5) + " FM8"
                              + w(5) + "週末</OPTION>"}},
        {"title with markup, and cut at &", "", "",
         form(single({{"T1", "<script>alert(\"1\")</script>&x=1"}})), "",
         toShiftJis("\"2027/01/05 08:00\",\"2027/01/05 09:00\",\"AM2\",\"<script>alert(1)</script>\"\r\n"), {},
         {"<OPTION value=\"2027/01/05 08:00\">2027/01/05" + w(4) + "08:00" + w(5) + " 09:00" + w(5) + " AM2" + w(5)
          + "&lt;script&gt;alert(1)&lt;/script&gt;</OPTION>"}},
        {"same start and end", nullptr, nullptr, form(single({{"HourE", "08"}})), "", {}, {}, Booked},
        {"31 February", nullptr, nullptr, form(single({{"Month", "02"}, {"Date", "31"}})), "", {}, {}, Booked},
        {"weekly without a day", nullptr, nullptr, form(weekly({})), "", {}, {}, Booked},
        {"station V17", nullptr, nullptr, form(single({{"R2", "V17"}})), "", {}, {}, Booked},
        {"weekly station V17", nullptr, nullptr, form(weekly({{"D1", "ON"}, {"R2", "V17"}})), "", {}, {}, Booked},
        {"title over 1 KiB", nullptr, nullptr, form(single({{"T1", QString::fromLatin1(title1K)}})), "", {}, {},
         Booked},
        {"hour missing", nullptr, nullptr, form(single({{"Hour", "<drop>"}})), "", {}, {}, Booked},
        {"minute out of range", nullptr, nullptr, form(single({{"Min", "60"}})), "", {}, {}, Booked},
        {"a year gone by", nullptr, nullptr, form(single({{"Year", "2025"}})), "", {}, {}, Booked},
        {"a day box that is not ON", nullptr, nullptr, form(weekly({{"D1", "ON"}, {"D2", "YES"}})), "", {}, {},
         Booked},
        {"delete one-time by start and weekly by days and start", nullptr, nullptr,
         form({{"Reserve", ""}, {"Reserve", "2026/12/20 21:00"}, {"Reserve", "月水金|06:30"}, {"B1", "削除"}}), "",
         fileBytes("\"2026/12/24 23:30\",\"2026/12/25 00:30\",\"FM3\",\"ニュース  特集\"\n"
                   "\"2026/12/21 06:00\",\"2026/12/21 06:30\",\"AM2\"\n"),
         fileBytes("\"日\",\"23:30\",\"00:30\",\"AM8\",\"\"\n"), {Row24, Row21, RowSun}},
        {"delete with only the heading chosen", nullptr, nullptr, form({{"Reserve", ""}, {"B1", "削除"}}), "", {}, {},
         Booked},
        {"delete of a part of a start", nullptr, nullptr, form({{"Reserve", "2026/12"}, {"B1", "削除"}}), "", {}, {},
         Booked},
        {"a title with a line break stays on its line", "", "", form(single({{"T1", "a\r\n b"}})), "",
         toShiftJis("\"2027/01/05 08:00\",\"2027/01/05 09:00\",\"AM2\",\"a   b\"\r\n"), {},
         {"<OPTION value=\"2027/01/05 08:00\">2027/01/05" + w(4) + "08:00" + w(5) + " 09:00" + w(5) + " AM2" + w(5)
          + "a　 b</OPTION>"}},
        {"a line that names no start is listed as it stands", DayFileWithUnreadable.c_str(), nullptr, {},
         "", {}, {}, Booked.mid(0, 4) + QStringList{"<OPTION value=\"#206222\"> b&quot;</OPTION>"} + Booked.mid(4)},
        {"and can be deleted", DayFileWithUnreadable.c_str(), nullptr,
         form({{"Reserve", "#206222"}, {"B1", "削除"}}), "", fileBytes(DayFile), {}, Booked},
        {"a GET with the form in its query", nullptr, nullptr, {}, "?R1=Single&Year=2027&Month=01&Date=05&Hour=08"
                                                                   "&Min=00&HourE=09&MinE=00&R2=V2&B1=%92%C7%89%C1",
         {}, {}, Booked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The files are encoded through fileBytes, so the CRLF bytes that the unchanged cases
        // expect are exactly what was written.
        const QByteArray day = c.day ? fileBytes(c.day) : fileBytes(DayFile);
        const QByteArray week = c.week ? fileBytes(c.week) : fileBytes(WeekFile);
        writeFile(dayPath(), day);
        writeFile(weekPath(), week);

        // The query is appended only to the path. The case with form fields in its query expects
        // the files to stay the same.
        const QString path = QStringLiteral("/reserves.asp") + QLatin1String(c.query);
        // An empty body selects a GET, so a POST always carries fields.
        const QByteArray response = c.body.isEmpty() ? fixture.get(path) : fixture.post(path, c.body);

        // Refused and accepted forms alike are expected to answer 200 with the page. Only the
        // files and the listed rows tell the outcomes apart.
        EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
        // The files are compared byte for byte: encoding, line ends and field quoting all count.
        EXPECT_EQ(readFile(dayPath()), c.dayAfter.isEmpty() ? day : c.dayAfter);
        EXPECT_EQ(readFile(weekPath()), c.weekAfter.isEmpty() ? week : c.weekAfter);
        // The first line that differs tells more than the whole page.
        const QByteArray want = expectedPage(c.list);
        // Splitting at '\n' leaves each line's '\r' in place on both sides, so the lines still
        // compare equally.
        const QList<QByteArray> got = bodyOf(response).split('\n');
        const QList<QByteArray> wanted = want.split('\n');
        qsizetype line = 0;
        // Stops at the first differing line, or at the end of the shorter page.
        while (line < std::min(got.size(), wanted.size()) && got[line] == wanted[line])
            ++line;
        if (line < std::min(got.size(), wanted.size())) {
            // Decoded from Shift_JIS, so a failure shows readable Japanese text and not raw bytes.
            EXPECT_EQ(fromShiftJis(got[line]), fromShiftJis(wanted[line])) << "line " << line + 1;
        }
        // Compares the whole body as well, which catches pages that differ only in length, a case
        // the line loop stops before.
        EXPECT_EQ(bodyOf(response), want);
    }
}

} // namespace
