/*
 * Builds the preset page from sixteen frequencies and station names. frequencyRow and nameRow each
 * write one band of eight boxes, indices 0 to 7 then 8 to 15, through a shared PageWriter. fmLine
 * picks the FM limits shown for the receiver model. The form submits by GET to the preset page,
 * with each frequency under presetParameter(i) and each name under that name plus "n".
 */
#include "web/PresetPage.h"

#include "web/PageText.h"
#include "web/Routes.h"

namespace korvanet {
namespace {

QString labelCell(int index)
{
    // Shows presetKey(index) in bold as the label for box index.
    return QStringLiteral("    <td width='50%'><B>%1</B></td>").arg(presetKey(index));
}

// One band's frequency boxes; only the first box has ever closed its cell.
void frequencyRow(PageWriter &page, int firstIndex, const std::array<QString, PresetCount> &frequencies)
{
    // The leading ">" closes the input tag that page.raw left open; boxes 0 to 7 are in KHz, 8 to
    // 15 in MHz.
    const QString unit = firstIndex == 0 ? QStringLiteral("> KHz") : QStringLiteral("> MHz");
    page.line(QStringLiteral("  <tr>"));
    for (int i = firstIndex; i < firstIndex + 8; ++i) {
        page.line(labelCell(i));
        page.line(QStringLiteral("    <td width='50%' align='right'>"));
        page.raw(QStringLiteral("    <input type='text' name='%1' size='7'").arg(presetParameter(i)));
        const QString &stored = frequencies[size_t(i)];
        // A value attribute is written only for a stored frequency, escaped since it comes from
        // the settings.
        if (!stored.isEmpty())
            page.raw(QStringLiteral(" value='") + htmlEscaped(stored) + QLatin1Char('\''));
        page.line(unit);
        // For firstIndex 8, only box 8 gets "</td>"; boxes 9 to 15 are followed by the next label
        // line without one.
        if (i == firstIndex)
            page.line(QStringLiteral("    </td>"));
    }
    page.line(QStringLiteral("  </tr>"));
}

// One band's name boxes, laid out as the page always has been: from the second box
// on, the next label follows the box on its line, and the last box closes the row.
void nameRow(PageWriter &page, int firstIndex, const std::array<QString, PresetCount> &names)
{
    const int last = firstIndex + 7;
    page.line(labelCell(firstIndex));
    for (int i = firstIndex; i <= last; ++i) {
        page.line(QStringLiteral("    <td width='50%'>"));
        page.raw(QStringLiteral("    <input type='text' name='%1n' size='7' value='%2'>")
                     .arg(presetParameter(i), htmlEscaped(names[size_t(i)])));
        // For firstIndex 0: label 0 comes before the loop; box 0 gets "</td>" and label 1; boxes 1
        // to 6 each get the next label; box 7 ends the row.
        if (i == last) {
            page.line(QStringLiteral("</tr>"));
        } else if (i == firstIndex) {
            page.line(QStringLiteral("</td>"));
            page.line(labelCell(i + 1));
        } else {
            page.line(labelCell(i + 1));
        }
    }
}

QString fmLine(ReceiverModel model)
{
    // Only the Shark model shows an FM range from 83.6 MHz; every other model shows 76.0 MHz.
    return model == ReceiverModel::Shark ? QStringLiteral("FM : 83.6～108.0MHｚ</font><BR><BR>")
                                         : QStringLiteral("FM : 76.0～108.0MHｚ</font><BR><BR>");
}

} // namespace

QString PresetPageText(const std::array<QString, PresetCount> &frequencies,
                       const std::array<QString, PresetCount> &names, ReceiverModel model)
{
    PageWriter page;
    writePageStart(page, QStringLiteral("Korvanet_プリセット"));
    page.line(QStringLiteral("<B>プリセット</B><BR>"));
    page.line(QStringLiteral("<HR>"));
    page.line(QStringLiteral(" <form method='GET' action='") + PageName::Preset + QStringLiteral("'>"));
    page.line(QStringLiteral("<table border='2' cellspacing='1' width='50'>"));
    frequencyRow(page, 0, frequencies);
    frequencyRow(page, 8, frequencies);
    page.line(QStringLiteral("</table>"));
    page.line(QStringLiteral("<font size='2'>AM : 530～1629KHｚ<BR>"));
    page.line(fmLine(model));
    page.line(QStringLiteral("<b><font size='2'>放送局名設定（オプション）</font></b><BR>"));
    page.line(QStringLiteral("<table border='2' cellspacing='1' width='50'>"));
    nameRow(page, 0, names);
    // The second band's name row is opened here, because nameRow itself writes no "<tr>".
    page.line(QStringLiteral("  <tr>"));
    nameRow(page, 8, names);
    page.line(QStringLiteral("</table>"));
    page.line(QStringLiteral("<p>"));
    page.line(QStringLiteral("<input type='submit' name='set' value='設定'> </p>"));
    page.line(QStringLiteral("</form>"));
    page.line(QStringLiteral("<hr>"));
    // The back link leads to the control page.
    page.line(QStringLiteral(" <p><font size='2'><a href='") + PageName::Control + QStringLiteral("'>戻る</a></font></p>"));
    page.line(QStringLiteral("</body>"));
    page.line(QStringLiteral("</html>"));
    return page.text();
}

} // namespace korvanet
