/*
 * Builds the timer-recording page as a list of lines, joined with CR LF. The first form lists the
 * existing bookings for deletion. The second form adds a booking by date or weekdays, time range,
 * preset station and title. A table of the preset station names follows, written only when some
 * name is set. ReservationRow and padded line up the list's columns by Shift_JIS width, so each
 * row reads as a fixed-width text table inside one option.
 */
#include "web/ReservesPage.h"

#include "base/ShiftJis.h"
#include "web/Routes.h"

#include <algorithm>

namespace korvanet {
namespace {

// The shared opening of a borderless cell, left open so that callers add attributes and ">";
// WideCell spans the eight columns to its right.
const QString Cell = QStringLiteral("    <td style=\"border-style: none; border-width: medium\"");
const QString WideCell = Cell + QStringLiteral(" colspan=\"8\">");
// The list's first option, with an empty value, serves as the column heading.
const QString ListHeading = QStringLiteral("日時/曜日　　　　開始時刻　　　　終了時刻　　　　放送局　　　　タイトル");

// The list's columns line up in a fixed-width font, where a Japanese character takes
// two cells: count what the text takes in Shift_JIS.
QString padded(const QString &text, qsizetype width)
{
    const qsizetype taken = toShiftJis(text).size();
    // Longer text is kept whole, not cut. For example, "NHK" takes 3 bytes, so at width 13 it gets
    // 10 spaces.
    return taken >= width ? text : text + QString(width - taken, QLatin1Char(' '));
}

QString twoDigits(int n)
{
    // Zero-pads to two digits: 5 gives "05".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A select whose options are the numbers from..to, `selected` pre-selected (none
// when it lies outside).
void numberSelect(QStringList &page, const char *name, int from, int to, int selected, int digits)
{
    // The select is left open; each caller writes the "</select>" with the text that follows it.
    page << QStringLiteral("<select size=\"1\" name=\"%1\">").arg(QLatin1String(name));
    for (int n = from; n <= to; ++n) {
        // Only digits == 2 zero-pads; the year select passes 4 and shows plain numbers.
        const QString text = digits == 2 ? twoDigits(n) : QString::number(n);
        page << QStringLiteral("<option%1>%2</option>").arg(n == selected ? QStringLiteral(" selected") : QString(),
                                                            text);
    }
}

void reservationList(QStringList &page, const std::vector<DayReservation> &oneTime,
                     const std::vector<WeekReservation> &weekly)
{
    page << QStringLiteral("<fieldset style=\"width: 600; padding: 2; height:110\">")
         << QStringLiteral("<legend><font size=\"2\">予約済みリスト</font></legend>")
         << QStringLiteral("<SELECT size=\"6\" name=\"Reserve\" multiple multiple style=\"font-family: ＭＳ ゴシック\">")
         << QStringLiteral("<OPTION value=\"\">%1</OPTION>").arg(ListHeading);
    const auto option = [&page](const QString &value, const QString &row) {
        // Both the value and the visible row are escaped with QString::toHtmlEscaped, since
        // reservation lines come from stored data.
        page << QStringLiteral("<OPTION value=\"%1\">%2</OPTION>").arg(value.toHtmlEscaped(), row.toHtmlEscaped());
    };
    for (const DayReservation &r : oneTime) {
        // A line without a start is offered as it stands, so that it can be deleted.
        if (r.start.isEmpty())
            option(UnparsedLineValue(r.line), r.line);
        else
            option(r.start, ReservationRow(r.start.section(QLatin1Char(' '), 0, 0), r.start.section(QLatin1Char(' '), 1),
                                           r.end.section(QLatin1Char(' '), 1), r.station, r.title));
    }
    for (const WeekReservation &r : weekly)
        option(r.days + QLatin1Char('|') + r.start, ReservationRow(r.days, r.start, r.end, r.station, r.title));
    // The delete button's tag is closed by the line after it.
    page << QStringLiteral("</SELECT>") << QStringLiteral("<input type=\"submit\" value=\"削除\" name=\"B1\"")
         << QStringLiteral("></fieldset><p>") << QStringLiteral("</p>") << QStringLiteral("</form>");
}

void dateRows(QStringList &page, const QDate &today)
{
    page << QStringLiteral("  <tr>") << WideCell + QStringLiteral("日付の指定</td>") << QStringLiteral("  </tr>");
    page << QStringLiteral("  <tr>")
         << Cell + QStringLiteral("><input type=\"radio\" name=\"R1\" value=\"Single\" checked>1回だけ</td>")
         << WideCell;
    // The years a booking can still use: this one and the nine after it.
    numberSelect(page, "Year", today.year(), today.year() + 9, today.year(), 4);
    page << QStringLiteral("</select>年 ");
    numberSelect(page, "Month", 1, 12, today.month(), 2);
    page << QStringLiteral("</select>月 ");
    // Days 1 to 31 are offered for every month; the options do not depend on the chosen month.
    numberSelect(page, "Date", 1, 31, today.day(), 2);
    page << QStringLiteral("</select> 日</td>") << QStringLiteral("  </tr>");

    page << QStringLiteral("  <tr>")
         << Cell + QStringLiteral("><input type=\"radio\" name=\"R1\" value=\"Everyweek\">毎週</td>");
    for (int day = 0; day < 7; ++day) {
        const QString letter = DayLetters.at(day);
        // Day 0 of DayLetters is shown in red and day 6 in blue; the checkboxes are named D0 to
        // D6.
        const QString label = day == 0   ? QStringLiteral("<font color=\"#FF0000\">%1</font>").arg(letter)
                              : day == 6 ? QStringLiteral("<font color=\"#0000FF\">%1</font>").arg(letter)
                                         : letter;
        page << Cell + QStringLiteral("><input type=\"checkbox\" name=\"D%1\" value=\"ON\">%2</td>").arg(day).arg(label);
    }
    page << QStringLiteral("  </tr>");
    page << QStringLiteral("  <tr>") << WideCell + QStringLiteral("</td>") << QStringLiteral("  </tr>");
}

void timeRow(QStringList &page)
{
    page << QStringLiteral("  <tr>") << Cell + QStringLiteral(">時刻の指定</td>") << WideCell;
    // selected is -1, so no option is marked and the browser shows the first one, 00.
    numberSelect(page, "Hour", 0, 23, -1, 2);
    page << QStringLiteral("</select>：");
    numberSelect(page, "Min", 0, 59, -1, 2);
    page << QStringLiteral("</select>～");
    numberSelect(page, "HourE", 0, 23, -1, 2);
    page << QStringLiteral("</select>：");
    numberSelect(page, "MinE", 0, 59, -1, 2);
    page << QStringLiteral("</select></td>") << QStringLiteral("  </tr>");
}

void stationRows(QStringList &page)
{
    for (const int first : {0, 8}) {
        page << QStringLiteral("  <tr>")
             << Cell + (first == 0 ? QStringLiteral(" align=\"center\">放送局</td>") : QStringLiteral("></td>"));
        for (int i = first; i < first + 8; ++i)
            page << Cell + QStringLiteral("><input type=\"radio\" name=\"R2\" value=\"V%1\"%2>%3</td>")
                               .arg(QString::number(i + 1), i == 0 ? QStringLiteral(" checked") : QString(),
                                    presetKey(i));
        page << QStringLiteral("  </tr>");
    }
}

void newReservationForm(QStringList &page, const QDate &today)
{
    // The adding form posts R1, Year, Month, Date, D0 to D6, Hour, Min, HourE, MinE, R2, T1 and B1
    // to the reserves page.
    page << QStringLiteral("<form name=\"fm2\" method=\"POST\" action=\"") + PageName::Reserves + QStringLiteral("\">")
         << QStringLiteral("<fieldset style=\"width: 600; padding: 2\">") << QStringLiteral("<legend>新しい予約</legend>")
         << QStringLiteral("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" style=\"border-collapse: collapse\" "
                           "bordercolor=\"#111111\" width=\"526\">");
    dateRows(page, today);
    timeRow(page);
    stationRows(page);
    page << QStringLiteral("  <tr>") << Cell + QStringLiteral(">タイトル（オプション）</td>")
         << WideCell + QStringLiteral("<input type=\"text\" name=\"T1\" size=\"26\"></td>") << QStringLiteral("  </tr>");
    page << QStringLiteral("  <tr>") << WideCell + QStringLiteral("<input type=\"submit\" value=\"追加\" name=\"B1\"></td>")
         << QStringLiteral("  </tr>");
    page << QStringLiteral("</table>") << QStringLiteral("</fieldset><p>") << QStringLiteral("</p>")
         << QStringLiteral("</p>") << QStringLiteral("</form>");
}

void stationNamesRow(QStringList &page, int first, const std::array<QString, PresetCount> &names, bool captions)
{
    page << QStringLiteral("  <tr>");
    for (int i = first; i < first + 8; ++i) {
        // Four columns at 12% and four at 13% add up to 100%.
        const QString width = i - first < 4 ? QStringLiteral("12%") : QStringLiteral("13%");
        page << (captions ? QStringLiteral("    <td width='%1' align='center' bgcolor='#E0E0E0'><font size='2'>%2</font></td>")
                                .arg(width, presetKey(i))
                          : QStringLiteral("    <td width='%1' align='center'><font size='2'>%2</font></td>")
                                .arg(width, names[size_t(i)].toHtmlEscaped()));
    }
    page << QStringLiteral("  </tr>");
}

void stationNames(QStringList &page, const std::array<QString, PresetCount> &names)
{
    // The table is left out entirely when all sixteen names are empty.
    if (std::all_of(names.begin(), names.end(), [](const QString &name) { return name.isEmpty(); }))
        return;
    page << QStringLiteral("<table border='1' cellpadding='0' cellspacing='1' bordercolor='#C0C0C0' width='500' "
                           "bordercolorlight='#808080' bordercolordark='#808080'>");
    // Rows alternate between keys and names: the keys and names of presets 0 to 7, then those of 8
    // to 15.
    stationNamesRow(page, 0, names, true);
    stationNamesRow(page, 0, names, false);
    stationNamesRow(page, 8, names, true);
    stationNamesRow(page, 8, names, false);
    page << QStringLiteral("</table>");
}

} // namespace

QString UnparsedLineValue(const QString &line)
{
    // A line that could not be parsed is sent as "#" and the hex of its UTF-8 bytes, so any
    // character survives the value attribute; "ab" gives "#6162".
    return QLatin1Char('#') + QString::fromLatin1(line.toUtf8().toHex());
}

QString ReservationRow(const QString &first, const QString &start, const QString &end, const QString &station,
                       const QString &title)
{
    QString row = padded(first, 18) + padded(start, 16) + padded(end, 16) + padded(station, 13) + title;
    // Each pair of spaces becomes one full-width space, which takes the same two cells. Ten
    // padding spaces become five; an odd count leaves one single space.
    return row.replace(QLatin1String("  "), QStringLiteral("　"));
}

QString ReservesPageText(const std::vector<DayReservation> &oneTime, const std::vector<WeekReservation> &weekly,
                         const QDate &today, const std::array<QString, PresetCount> &names)
{
    QStringList page{QStringLiteral("<html>"), QStringLiteral("<head>"),
                     QStringLiteral("<meta http-equiv='Content-Language' content='ja'>"),
                     QStringLiteral("<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>"),
                     QStringLiteral("<title>Korvanet_予約の追加と削除</title>"),
                     QStringLiteral("<form name=\"fm1\" method=\"POST\" action=\"") + PageName::Reserves
                         + QStringLiteral("\">"),
                     QStringLiteral("</head>"), QStringLiteral("<body vlink=\"#0000FF\" bgcolor=\"#C0C0C0\">"),
                     QStringLiteral("<B>タイマー録音</B><BR>"), QStringLiteral("<HR>")};
    reservationList(page, oneTime, weekly);
    newReservationForm(page, today);
    stationNames(page, names);
    page << QStringLiteral("<HR>")
         << QStringLiteral("<p><font size=\"2\"><a href=\"") + PageName::Control + QStringLiteral("\">戻る</a></font></p>")
         << QStringLiteral("</body>") << QStringLiteral("</html>");
    // join puts CR LF between the lines but none after "</html>".
    return page.join(QStringLiteral("\r\n"));
}

} // namespace korvanet
