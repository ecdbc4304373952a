/*
 * Builds page text. htmlEscaped makes user text safe in HTML, and writePageStart writes the fixed
 * opening lines that every page passes through a PageWriter.
 */
#include "web/PageText.h"

namespace korvanet {

QString htmlEscaped(const QString &text)
{
    QString escaped;
    // Reserves at least the input length; escaping only ever makes the text longer.
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': escaped += QLatin1String("&amp;"); break;
        case u'<': escaped += QLatin1String("&lt;"); break;
        case u'>': escaped += QLatin1String("&gt;"); break;
        case u'"': escaped += QLatin1String("&quot;"); break;
        case u'\'': escaped += QLatin1String("&#39;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

void writePageStart(PageWriter &page, const QString &title)
{
    for (const char *head : {"<html>", "<head>", "<meta http-equiv='Content-Language' content='ja'>",
                             "<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>"})
        page.line(QLatin1String(head));
    // The title goes in as given, not escaped, so callers pass fixed text.
    page.line(QStringLiteral("<title>") + title + QStringLiteral("</title>"));
    page.line(QStringLiteral("</head>"));
    page.line(QStringLiteral("<body vlink=\"#0000FF\" bgcolor=\"#C0C0C0\">"));
}

} // namespace korvanet
