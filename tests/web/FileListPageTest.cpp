// The recorded files page as built from its rows, the links that reach a file
// through the /Files route, and the fields a form submits.
#include "TestSupport.h"

#include "base/ShiftJis.h"
#include "web/FileListPage.h"
#include "web/FilePath.h"
#include "web/PageRoute.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// Each expected page below is a raw literal with plain newlines, and this turns every one into
// CRLF. The comparisons therefore hold only if FileListPageText ends every line of its page with
// CRLF.
QString crlf(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// With no rows, a notice stands where the form would be. The page then has no table, no checkboxes
// and no delete button to submit.
const char *const EmptyPage = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet_録音ファイルのリスト</title>
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>録音ファイルのリスト</B><BR>
<p><font size="2"> クリックで再生、右クリック－対象をファイルに保存でダウンロード</font></p>
<HR>
<p><font size='2' style="font-size: 10pt">
 ファイルはありません 
</font></p>
<HR>
<p><font size="2"><a href="default.asp">戻る</a></font></p>
</body>
</html>
)";

// Each row gets a checkbox named C plus its 1-based row number, with the HTML-escaped file name as
// its value, and a link under /Files/. The second row shows that &, double quote, <, > and
// apostrophe in a name become entities in text and attributes, while every reserved or non-ASCII
// character, including #, + and %, is percent-encoded in the HREF. An empty program name leaves an
// empty cell.
const char *const TwoRowsPage = R"(<html>
<head>
<meta http-equiv='Content-Language' content='ja'>
<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>
<title>Korvanet_録音ファイルのリスト</title>
</head>
<body vlink="#0000FF" bgcolor="#C0C0C0">
<B>録音ファイルのリスト</B><BR>
<p><font size="2"> クリックで再生、右クリック－対象をファイルに保存でダウンロード</font></p>
<HR>
<p><font size='2' style="font-size: 10pt">
<form method="POST" action="filelist.asp">
<table border="1" cellpadding="0" cellspacing="1" style="border-collapse: collapse" bordercolor="#111111" width="720" bordercolorlight="#FFFFFF" bordercolordark="#808080">
<tr>
  <td width="20">　</td>
  <td width="291" align="center"><font size="2">ファイル名</font></td>
  <td width="197" align="center"><font size="2">日時</font></td>
  <td width="188" align="center"><font size="2">局名</font></td>
  <td width="481" align="center"><font size="2">番組名</font></td>
</tr>
<tr>
  <td width="20"><input type="checkbox" name="C1" value="2026-12-01_20h00m_AM1.wma"></td>
  <td width="291"><font size='2' style="font-size: 10pt"><A HREF='/Files/2026-12-01_20h00m_AM1.wma'>2026-12-01_20h00m_AM1.wma</a></font></td>
  <td width="197" align="center"><font size="2">2026/12/01 20:00</font></td>
  <td width="188" align="center"><font size="2">AM1(ＮＨＫ第一)</font></td>
  <td width="481" align="center"><font size="2">ニュース &amp; &lt;天気&gt;</font></td>
</tr>
<tr>
  <td width="20"><input type="checkbox" name="C2" value="ラジオ&amp;ドラマ &quot;第1回&quot; &lt;前編&gt; &#39;x&#39; #1+2%.wma"></td>
  <td width="291"><font size='2' style="font-size: 10pt"><A HREF='/Files/%83%89%83W%83I%26%83h%83%89%83%7D%20%22%91%E61%89%F1%22%20%3C%91O%95%D2%3E%20%27x%27%20%231%2B2%25.wma'>ラジオ&amp;ドラマ &quot;第1回&quot; &lt;前編&gt; &#39;x&#39; #1+2%.wma</a></font></td>
  <td width="197" align="center"><font size="2">2026/12/02 21:30</font></td>
  <td width="188" align="center"><font size="2">FM1(J&amp;WAVE)</font></td>
  <td width="481" align="center"><font size="2"></font></td>
</tr>
</table>
</font></p>
<p>
<input type="Submit" value="選択行を削除" name="B1"></p>
</form>
<HR>
<p><font size="2"><a href="default.asp">戻る</a></font></p>
</body>
</html>
)";

TEST(FileListPage, EmptyFolderSaysSoAndHasNoDeleteButton)
{
    // An empty row list is the empty-folder case, and the whole page text must match byte for
    // byte.
    EXPECT_EQ(FileListPageText({}), crlf(EmptyPage));
}

TEST(FileListPage, RowsAreEscapedAndLinkedThroughTheFilesRoute)
{
    // The first row keeps its HTML-special characters in the station and program columns. The
    // second puts every such character, plus # + %, into the file name and leaves the program
    // empty.
    const QList<RecordingRow> rows = {
        {"2026-12-01_20h00m_AM1.wma", "2026/12/01 20:00", "AM1(ＮＨＫ第一)", "ニュース & <天気>"},
        {"ラジオ&ドラマ \"第1回\" <前編> 'x' #1+2%.wma", "2026/12/02 21:30", "FM1(J&WAVE)", ""},
    };
    EXPECT_EQ(FileListPageText(rows), crlf(TwoRowsPage));
}

TEST(FileListPage, LinkOfEveryNameMapsBackToThatFile)
{
    // Links under /Files/ resolve below the second root, as the expectation at the end of the loop
    // shows.
    const FileRoots roots{"/opt/korvanet", "/srv/rec"};
    // The names cover a space, HTML specials, full-width and half-width characters, and the
    // URL-reserved characters %, +, #, ?, ;, = and ~.
    for (const QString &name : {QStringLiteral("plain.wma"), QStringLiteral("a b.wma"),
                               QStringLiteral("R&B <live> \"1\" 'x'.mp3"), QStringLiteral("番組＆特集.wma"),
                               QStringLiteral("50%+#?;=.wma"), QStringLiteral("ｶﾀｶﾅ~_-.wma")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = filesRoutePath(name);
        EXPECT_TRUE(path.startsWith("/Files/"));
        // Nothing a browser would change or an HTML attribute would need escaped.
        for (const QChar c : path.mid(7))
            EXPECT_TRUE(c.isLetterOrNumber() || QStringLiteral("%-._~").contains(c)) << path.toStdString();
        // This is the round trip: the link must map back to exactly that file under the recording
        // root, so encoding and decoding agree for every character tried.
        EXPECT_EQ(mapRequestPath(path, roots).fileName, "/srv/rec/" + name);
    }
}

TEST(PageFields, EachFieldIsDecodedOnItsOwn)
{
    // Each case pairs raw form text with the name-value pairs expected from it, in order.
    struct Case
    {
        QString raw;
        QList<std::pair<QString, QString>> fields;
    };
    // This is B1's value as a browser sends it from a Shift_JIS page: the label converted to
    // Shift_JIS, then percent-encoded byte by byte. pageFields must undo both steps to get the
    // label back.
    const QByteArray sjis = toShiftJis("選択行を削除").toPercentEncoding();
    // Empty input gives no fields. %26, %2C and %3D decode inside a value without splitting it,
    // and + becomes a space. A name without = gets an empty value, and the empty piece between &&
    // yields no field.
    const Case cases[] = {
        {"", {}},
        {"C1=a.wma&B1=" + QString::fromLatin1(sjis), {{"C1", "a.wma"}, {"B1", "選択行を削除"}}},
        {"C2=R%26B%2C+live.wma&C3=x%3Dy", {{"C2", "R&B, live.wma"}, {"C3", "x=y"}}},
        {"flag&&C4=", {{"flag", ""}, {"C4", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        QList<std::pair<QString, QString>> fields;
        // Fields are flattened to pairs so the whole ordered list compares in one expectation.
        for (const PageField &field : pageFields(c.raw))
            fields.append({field.name, field.value});
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(PageFields, RouteKeepsTheParameterTextUndecoded)
{
    // In a POST, rawParameters is the body with its trailing CRLF removed and its percent escapes
    // left as sent.
    EXPECT_EQ(routePageRequest("/filelist.asp", "C1=R%26B.wma&B1=x\r\n").rawParameters, "C1=R%26B.wma&B1=x");
    // When the body is empty, the text after ? in the path is used instead.
    EXPECT_EQ(routePageRequest("/filelist.asp?C1=R%26B.wma", "").rawParameters, "C1=R%26B.wma");
    // parameters, by contrast, is decoded. The & from %26 can then no longer be told from a
    // separator, which is why fields are split from the raw text.
    EXPECT_EQ(routePageRequest("/filelist.asp?C1=R%26B.wma", "").parameters, "C1=R&B.wma");
}

} // namespace
