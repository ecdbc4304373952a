/*
 * Builds the control page as one HTML string from what it is given. ControlPageText writes, in a
 * fixed order through one PageWriter, the head, a GET form with two rows of eight preset buttons
 * (AM, then FM) and a marker row under each, the station names table, the embedded player and the
 * links. The helpers only append to that writer, so the order of their calls is the order of the
 * page. streamAddress separately turns a Host header value into the address of the live stream.
 */
#include "web/ControlPage.h"

#include "web/Routes.h"

#include <algorithm>

namespace korvanet {
namespace {

const QString PlayerCabinet = QStringLiteral(
    "http://activex.microsoft.com/activex/controls/mplayer/en/nsmp2inf.cab#Version=6,4,5,715");

// Collects the page text: line() ends each piece with CRLF while raw() adds nothing, so a raw()
// piece and the line() after it come out as one line.
class PageWriter
{
public:
    // The whole page fits, so it is built without growing.
    PageWriter() { m_text.reserve(4096); }
    void line(const QString &text)
    {
        m_text += text;
        m_text += QLatin1String("\r\n");
    }
    void raw(const QString &text) { m_text += text; }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Writes one row of eight submit buttons: button n shows band plus n and is named param plus n, so
// pressing the third FM button submits F3=FM3 with the GET form.
void presetButtons(PageWriter &page, const char *band, const char *param)
{
    page.line(QStringLiteral("  <tr>"));
    for (int n = 1; n <= 8; ++n) {
        page.line(QStringLiteral("    <td width='12.5%'>"));
        // FM5 and FM8 have always carried a blank before the closing tag.
        const bool blank = QLatin1String(band) == QLatin1String("FM") && (n == 5 || n == 8);
        page.line(QStringLiteral("      <input type='submit' value='%1%2' name='%3%2'>%4</td>")
                      .arg(QLatin1String(band), QString::number(n), QLatin1String(param),
                           blank ? QStringLiteral(" ") : QString()));
    }
    page.line(QStringLiteral("  </tr>"));
}

// Draws a red triangle in the cell whose key, for indices firstIndex to firstIndex+7, equals
// currentKey; every other cell stays empty, and a currentKey that matches none draws no marker at
// all.
void presetMarkers(PageWriter &page, int firstIndex, const QString &currentKey)
{
    page.line(QStringLiteral("  <tr>"));
    for (int i = firstIndex; i < firstIndex + 8; ++i) {
        // The cell's opening tag is left open here so that its closing '>' can carry the marker on
        // the same line.
        page.raw(QStringLiteral("    <td width='12.5%' "));
        page.line(presetKey(i) == currentKey
                      ? QStringLiteral("><p align='center'><font color='#FF0000'>▲</font>")
                      : QStringLiteral(">"));
        page.line(QStringLiteral("      　</td>"));
    }
    page.line(QStringLiteral("  </tr>"));
}

// Writes either the key headings or the escaped station names of eight presets; the first four
// cells are 12% wide and the last four 13%, which adds up to 100%.
void stationNamesRow(PageWriter &page, int firstIndex, const std::array<QString, PresetCount> &names,
                     bool headings)
{
    page.line(QStringLiteral("  <tr>"));
    for (int i = firstIndex; i < firstIndex + 8; ++i) {
        const QString width = (i - firstIndex) < 4 ? QStringLiteral("12%") : QStringLiteral("13%");
        if (headings)
            page.line(QStringLiteral("    <td width='%1' align='center' bgcolor='#E0E0E0'><font size='2'>%2</font></td>")
                          .arg(width, presetKey(i)));
        else
            page.line(QStringLiteral("    <td width='%1' align='center'><font size='2'>%2</font></td>")
                          .arg(width, names[size_t(i)].toHtmlEscaped()));
    }
    page.line(QStringLiteral("  </tr>"));
}

void stationNames(PageWriter &page, const std::array<QString, PresetCount> &names)
{
    // When every name is empty the whole table is left out, so it first appears once at least one
    // station name is set.
    if (std::all_of(names.begin(), names.end(), [](const QString &n) { return n.isEmpty(); }))
        return;
    page.line(QStringLiteral("<table border='1' cellpadding='0' cellspacing='1' style='border-collapse: collapse' "
                             "bordercolor='#C0C0C0' width='500' bordercolorlight='#808080' bordercolordark='#808080'>"));
    // Presets 0-7 and then 8-15, each as a heading row over a name row, so names is read at
    // indices up to 15.
    stationNamesRow(page, 0, names, true);
    stationNamesRow(page, 0, names, false);
    stationNamesRow(page, 8, names, true);
    stationNamesRow(page, 8, names, false);
    page.line(QStringLiteral("</table>"));
}

// The player is written twice over, as an OBJECT with a nested EMBED, and both point at the same
// stream address.
void player(PageWriter &page, const QString &address)
{
    page.line(QStringLiteral("<p>"));
    page.line(QStringLiteral("<OBJECT ID='MediaPlayer1' WIDTH=300 HEIGHT=140 classid='CLSID:22d6f312-b0f6-11d0-94ab-0080c74c7e95' "
                             "CODEBASE='%1' standby='Loading Microsoft Windows Media Player components...' "
                             "type='application/x-oleobject'>").arg(PlayerCabinet));
    for (const char *param : {"<PARAM NAME='ShowStatusBar' VALUE='true'>", "<PARAM name='Volume' value='true'>",
                              "<PARAM name='ShowDisplay' value='false'>", "<PARAM name='ShowControls' value=1>",
                              "<PARAM NAME='ShowAudioControls' VALUE='true'>",
                              "<PARAM NAME='ShowPositionControls' VALUE='false'>"})
        page.line(QLatin1String(param));
    page.line(QStringLiteral("<PARAM NAME='AutoStart' VALUE='true'><PARAM NAME='FileName' VALUE='%1'>"
                             "<EMBED type='application/x-mplayer2'").arg(address));
    page.line(QStringLiteral("pluginspage='%1'").arg(address));
    for (const char *attribute : {"Name = MediaPlayer1", "ShowControls = 1", "ShowDisplay = 1", "ShowStatusBar = 1",
                                  "Width = 300", "Height = 140", "AutoStart = 1", "DisplaySize = 0",
                                  "Src = 'radio.wma'"})
        page.line(QLatin1String(attribute));
    page.line(QStringLiteral("ShowVolumeControls = 1>"));
    page.line(QStringLiteral("</EMBED></OBJECT>"));
    page.line(QStringLiteral("</p>"));
}

} // namespace

QString streamAddress(const QString &host, const QString &streamingPort)
{
    // A bracketed IPv6 address keeps its colons.
    const QString name = host.startsWith(QLatin1Char('['))
                             ? host.left(host.indexOf(QLatin1Char(']')) + 1)
                             : host.section(QLatin1Char(':'), 0, 0);
    return QStringLiteral("http://") + name + QLatin1Char(':') + streamingPort + RoutePath(StreamName::Live);
}

QString ControlPageText(const QString &currentKey, const QString &address,
                        const std::array<QString, PresetCount> &names)
{
    PageWriter page;
    for (const char *head : {"<html>", "<head>", "<meta http-equiv='Content-Language' content='ja'>",
                             "<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>",
                             "<title>Korvanet</title>", "</head>"})
        page.line(QLatin1String(head));
    page.line(QStringLiteral("<body vlink=\"#0000FF\" bgcolor=\"#C0C0C0\">"));
    page.line(QStringLiteral("<B>Korvanet</B><BR>"));
    // The buttons submit by GET to the control page itself.
    page.line(QStringLiteral("<form method='GET' action='") + PageName::Control + QStringLiteral("'>"));
    page.line(QStringLiteral("<table border='0' cellpadding='0' cellspacing='0' style='border-collapse: collapse' "
                             "bordercolor='#111111' width='0'>"));
    // AM buttons stand over presets 0-7 and FM buttons over 8-15, and each button row is directly
    // followed by its marker row.
    presetButtons(page, "AM", "A");
    presetMarkers(page, 0, currentKey);
    presetButtons(page, "FM", "F");
    presetMarkers(page, 8, currentKey);
    page.line(QStringLiteral("</table>"));
    page.line(QStringLiteral("</form>"));
    stationNames(page, names);
    page.line(QStringLiteral("<p><font size='2'><a href='") + PageName::Preset
              + QStringLiteral("'>プリセット設定</a></font></p>"));
    player(page, address);
    page.line(QStringLiteral("<p><font size='2'><a href='mms://%1'>ストリーミングへのリンク</a></font></p>")
                  .arg(address.mid(7))); // without "http://"
    page.line(QStringLiteral("<HR>"));
    page.line(QStringLiteral("<p><font size='2'><a href='") + RoutePath(PageName::Reserves)
              + QStringLiteral("'>タイマー録音</a>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; <a href='")
              + RoutePath(PageName::FileList) + QStringLiteral("'>録音ファイルのリスト</a></font></p>"));
    page.line(QStringLiteral("</body>"));
    page.line(QStringLiteral("</html>"));
    return page.text();
}

} // namespace korvanet
