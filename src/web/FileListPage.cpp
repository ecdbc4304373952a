/*
 * Renders the recorded files page. FileListPageText writes the page start through writePageStart
 * and then either a POST form with a table of the rows or a line saying there are no files,
 * followed by the back link. tableStart opens the form and writes the header row, and row writes
 * one file. The delete button and the closing form tag sit under the same non-empty test as
 * tableStart, so an opened form is closed.
 */
#include "web/FileListPage.h"

#include "web/FilePath.h"
#include "web/PageText.h"
#include "web/Routes.h"

namespace korvanet {
namespace {

void tableStart(PageWriter &page)
{
    page.line(QStringLiteral("<form method=\"POST\" action=\"") + PageName::FileList + QStringLiteral("\">"));
    page.line(QStringLiteral("<table border=\"1\" cellpadding=\"0\" cellspacing=\"1\" style=\"border-collapse: collapse\" "
                             "bordercolor=\"#111111\" width=\"720\" bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\">"));
    page.line(QStringLiteral("<tr>"));
    page.line(QStringLiteral("  <td width=\"20\">　</td>"));
    // These widths repeat in row(), so each body cell lines up under its heading.
    const std::pair<const char *, QString> headings[] = {
        {"291", QStringLiteral("ファイル名")}, {"197", QStringLiteral("日時")},
        {"188", QStringLiteral("局名")}, {"481", QStringLiteral("番組名")}};
    for (const auto &[width, heading] : headings)
        page.line(QStringLiteral("  <td width=\"%1\" align=\"center\"><font size=\"2\">%2</font></td>")
                      .arg(QLatin1String(width), heading));
    page.line(QStringLiteral("</tr>"));
}

void row(PageWriter &page, int number, const RecordingRow &recording)
{
    const QString name = htmlEscaped(recording.fileName);
    page.line(QStringLiteral("<tr>"));
    // The boxes are numbered C1, C2 and so on in the order of rows, and each carries the escaped
    // file name as its value, so the POST names the ticked files.
    page.line(QStringLiteral("  <td width=\"20\"><input type=\"checkbox\" name=\"C%1\" value=\"%2\"></td>")
                  .arg(QString::number(number), name));
    // The link is percent-encoded as the /Files route decodes it, so any name reaches its file.
    page.line(QStringLiteral("  <td width=\"291\"><font size='2' style=\"font-size: 10pt\"><A HREF='%1'>%2</a></font></td>")
                  .arg(filesRoutePath(recording.fileName), name));
    // The cells hold references into recording, so each value is escaped as it is written rather
    // than copied first.
    const std::pair<const char *, const QString &> cells[] = {
        {"197", recording.start}, {"188", recording.station}, {"481", recording.title}};
    for (const auto &[width, value] : cells)
        page.line(QStringLiteral("  <td width=\"%1\" align=\"center\"><font size=\"2\">%2</font></td>")
                      .arg(QLatin1String(width), htmlEscaped(value)));
    page.line(QStringLiteral("</tr>"));
}

} // namespace

QString FileListPageText(const QList<RecordingRow> &rows)
{
    PageWriter page;
    writePageStart(page, QStringLiteral("Korvanet_録音ファイルのリスト"));
    page.line(QStringLiteral("<B>録音ファイルのリスト</B><BR>"));
    page.line(QStringLiteral("<p><font size=\"2\"> クリックで再生、右クリック－対象をファイルに保存でダウンロード</font></p>"));
    page.line(QStringLiteral("<HR>"));
    page.line(QStringLiteral("<p><font size='2' style=\"font-size: 10pt\">"));
    if (!rows.isEmpty()) {
        tableStart(page);
        int number = 0;
        for (const RecordingRow &recording : rows)
            row(page, ++number, recording);
        page.line(QStringLiteral("</table>"));
    } else {
        page.line(QStringLiteral(" ファイルはありません "));
    }
    page.line(QStringLiteral("</font></p>"));
    // Tested again so that the button and the closing form tag appear only when tableStart opened
    // the form.
    if (!rows.isEmpty()) {
        page.line(QStringLiteral("<p>"));
        page.line(QStringLiteral("<input type=\"Submit\" value=\"選択行を削除\" name=\"B1\"></p>"));
        page.line(QStringLiteral("</form>"));
    }
    page.line(QStringLiteral("<HR>"));
    page.line(QStringLiteral("<p><font size=\"2\"><a href=\"") + PageName::Control + QStringLiteral("\">戻る</a></font></p>"));
    page.line(QStringLiteral("</body>"));
    page.line(QStringLiteral("</html>"));
    return page.text();
}

} // namespace korvanet
