/*
 * Checks the control page generator and the request router against exact expected text. The first
 * test builds the whole page for one marked preset and a stream address, then compares it line by
 * line with a fixed HTML text converted to CRLF line ends, so a mismatch names the first differing
 * line. A final whole-string comparison then catches extra or missing trailing lines. The second
 * test shows that the station-name table appears only once some name is set, and that names are
 * HTML-escaped. The route tests cover how paths get their default page, where parameters come
 * from, percent-decoding, and how a single parameter is found.
 */
#include "TestSupport.h"

#include "web/ControlPage.h"
#include "web/PageRoute.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// The whole page with AM3 marked, no station names, as a browser receives it.
const char *const PageWithAm3 = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet</title>
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>Korvanet</B><BR>
<form method='GET' action='default.asp'>
<table border='0' cellpadding='0' cellspacing='0' style='border-collapse: collapse' bordercolor='#111111' width='0'>
  <tr>
    <td width='12.5%'>
      <input type='submit' value='AM1' name='A1'></td>
    <td width='12.5%'>
      <input type='submit' value='AM2' name='A2'></td>
    <td width='12.5%'>
      <input type='submit' value='AM3' name='A3'></td>
    <td width='12.5%'>
      <input type='submit' value='AM4' name='A4'></td>
    <td width='12.5%'>
      <input type='submit' value='AM5' name='A5'></td>
    <td width='12.5%'>
      <input type='submit' value='AM6' name='A6'></td>
    <td width='12.5%'>
      <input type='submit' value='AM7' name='A7'></td>
    <td width='12.5%'>
      <input type='submit' value='AM8' name='A8'></td>
  </tr>
  <tr>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' ><p align='center'><font color='#FF0000'>▲</font>
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
  </tr>
  <tr>
    <td width='12.5%'>
      <input type='submit' value='FM1' name='F1'></td>
    <td width='12.5%'>
      <input type='submit' value='FM2' name='F2'></td>
    <td width='12.5%'>
      <input type='submit' value='FM3' name='F3'></td>
    <td width='12.5%'>
      <input type='submit' value='FM4' name='F4'></td>
    <td width='12.5%'>
      <input type='submit' value='FM5' name='F5'> </td>
    <td width='12.5%'>
      <input type='submit' value='FM6' name='F6'></td>
    <td width='12.5%'>
      <input type='submit' value='FM7' name='F7'></td>
    <td width='12.5%'>
      <input type='submit' value='FM8' name='F8'> </td>
  </tr>
  <tr>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
    <td width='12.5%' >
      　</td>
  </tr>
</table>
</form>
<p><font size='2'><a href='preset.asp'>プリセット設定</a></font></p>
<p>
<OBJECT ID='MediaPlayer1' WIDTH=300 HEIGHT=140 classid='CLSID:22d6f312-b0f6-11d0-94ab-0080c74c7e95' CODEBASE='http://activex.microsoft.com/activex/controls/mplayer/en/nsmp2inf.cab#Version=6,4,5,715' standby='Loading Microsoft Windows Media Player components...' type='application/x-oleobject'>
<PARAM NAME='ShowStatusBar' VALUE='true'>
<PARAM name='Volume' value='true'>
<PARAM name='ShowDisplay' value='false'>
<PARAM name='ShowControls' value=1>
<PARAM NAME='ShowAudioControls' VALUE='true'>
<PARAM NAME='ShowPositionControls' VALUE='false'>
<PARAM NAME='AutoStart' VALUE='true'><PARAM NAME='FileName' VALUE='http://192.168.0.5:8081/default.asf'><EMBED type='application/x-mplayer2'
pluginspage='http://192.168.0.5:8081/default.asf'
Name = MediaPlayer1
ShowControls = 1
ShowDisplay = 1
ShowStatusBar = 1
Width = 300
Height = 140
AutoStart = 1
DisplaySize = 0
Src = 'radio.wma'
ShowVolumeControls = 1>
</EMBED></OBJECT>
</p>
<p><font size='2'><a href='mms://192.168.0.5:8081/default.asf'>ストリーミングへのリンク</a></font></p>
<HR>
<p><font size='2'><a href='/reserves.asp'>タイマー録音</a>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; <a href='/filelist.asp'>録音ファイルのリスト</a></font></p>
</body>
</html>
)";

// The raw literal has bare LF line ends, while the generated page uses CRLF, and both sides are
// split on "\r\n". The literal is decoded as UTF-8 because it holds non-ASCII text.
QString crlf(const char *text)
{
    // Every "\n" becomes "\r\n". A two-line "a\nb" therefore becomes "a\r\nb" and splits into the
    // same two lines as the page.
    return QString::fromUtf8(text).replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

TEST(ControlPage, WholePageByteForByte)
{
    // The three asserts show the port rule. A host with a port has that port replaced, a bare host
    // has the port appended, and a bracketed IPv6 host keeps its brackets. In each case
    // "/default.asf" follows the port.
    const QString address = streamAddress("192.168.0.5:8080", "8081");
    EXPECT_EQ(address, "http://192.168.0.5:8081/default.asf");
    EXPECT_EQ(streamAddress("192.168.0.5", "8081"), "http://192.168.0.5:8081/default.asf");
    EXPECT_EQ(streamAddress("[::1]:8080", "8081"), "http://[::1]:8081/default.asf");
    // An empty names array leaves out the station-name table. "AM3" puts the red marker in the
    // third cell of the row under the AM buttons, as the expected text shows.
    const QStringList got = ControlPageText("AM3", address, {}).split("\r\n");
    const QStringList want = crlf(PageWithAm3).split("\r\n");
    // The loop stops at the shorter list so that a different line count never indexes past either
    // list. ASSERT stops at the first mismatch and reports a 1-based line number.
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(ControlPageText("AM3", address, {}), crlf(PageWithAm3));
}

TEST(ControlPage, StationNamesTableOnlyWithANameAndEscaped)
{
    // The strings are default-constructed and therefore empty. The table is the only place
    // "bordercolorlight" appears, so its absence shows that all-empty names produce no table.
    std::array<QString, PresetCount> names;
    EXPECT_FALSE(ControlPageText("FM1", "http://h:1/default.asf", names).contains("bordercolorlight"));

    // Index 1 lands in the AM row, which has 12% cells, and index 12 lands in the FM row, which
    // has 13% cells. '<', '&' and '>' must come out as entities. Presets without a name show their
    // own label on a #E0E0E0 background, as AM1 and FM8 do below.
    names[1] = "Radio <B&B>";
    names[12] = "J-WAVE";
    const QString page = ControlPageText("FM1", "http://h:1/default.asf", names);
    // The table must follow the closing form tag directly.
    const QString table =
        "</form>\r\n"
        "<table border='1' cellpadding='0' cellspacing='1' style='border-collapse: collapse' bordercolor='#C0C0C0' "
        "width='500' bordercolorlight='#808080' bordercolordark='#808080'>\r\n"
        "  <tr>\r\n"
        "    <td width='12%' align='center' bgcolor='#E0E0E0'><font size='2'>AM1</font></td>\r\n";
    EXPECT_TRUE(page.contains(table));
    EXPECT_TRUE(page.contains("    <td width='12%' align='center'><font size='2'>Radio &lt;B&amp;B&gt;</font></td>\r\n"));
    EXPECT_TRUE(page.contains("    <td width='13%' align='center'><font size='2'>J-WAVE</font></td>\r\n"));
    EXPECT_TRUE(page.contains("    <td width='13%' align='center' bgcolor='#E0E0E0'><font size='2'>FM8</font></td>\r\n"
                              "  </tr>\r\n"));
    // The table must end directly before the preset link paragraph.
    EXPECT_TRUE(page.contains("</table>\r\n<p><font size='2'><a href='preset.asp'>"));
}

TEST(PageRoute, PathsAndParameters)
{
    // The cases show these rules. "/" keeps its slash and gains "/default.asp", giving
    // "//default.asp". An empty path gets "/default.asp". A query moves into the parameters. A
    // non-empty posted body replaces the query, with its trailing CRLF removed. "/radio" gains
    // "/default.asp", while "/preset.asp" is kept. Percent-escapes in parameters are decoded.
    const struct { const char *path; const char *post; const char *routed; const char *params; } cases[] = {
        {"/", "", "//default.asp", ""},
        {"", "", "/default.asp", ""},
        {"/default.asp?F1=FM1", "", "/default.asp", "F1=FM1"},
        {"/default.asp?A1=AM1", "A3=AM3\r\n", "/default.asp", "A3=AM3"},
        {"/radio?x=1", "", "/radio/default.asp", "x=1"},
        {"/preset.asp?A1=%35%39%34", "", "/preset.asp", "A1=594"},
    };
    for (const auto &c : cases) {
        const PageRoute route = routePageRequest(QString::fromUtf8(c.path), QString::fromUtf8(c.post));
        EXPECT_EQ(route.path, QString::fromUtf8(c.routed)) << c.path;
        EXPECT_EQ(route.parameters, QString::fromUtf8(c.params)) << c.path;
    }
}

// The lookup is a text search for "name=", and the value ends at the next '&' or at the end of the
// text. A missing name or an empty value yields an empty string.
TEST(PageRoute, ParameterIsPlainTextSearch)
{
    EXPECT_EQ(pageParameter("A1=AM1&F1=FM1", "F1"), "FM1");
    EXPECT_EQ(pageParameter("A1=AM1&F1=FM1", "A1"), "AM1");
    EXPECT_EQ(pageParameter("A1=AM1", "F1"), "");
    // The plain search finds "A1=" inside "XA1=1" first, so the result is "1" rather than "2".
    EXPECT_EQ(pageParameter("XA1=1&A1=2", "A1"), "1");
    EXPECT_EQ(pageParameter("A1=", "A1"), "");
}

} // namespace
