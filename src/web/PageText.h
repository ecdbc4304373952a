#pragma once

#include <QString>

namespace korvanet {

// Collects a page's text; every line ends with CR LF.
class PageWriter
{
public:
    void line(const QString &text) { m_text += text + QLatin1String("\r\n"); }
    void raw(const QString &text) { m_text += text; }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Text made safe for an element's content and for attribute values in either kind
// of quotes: & < > " and ' become references.
QString htmlEscaped(const QString &text);

// The lines every page starts with: html, head with the Japanese Shift_JIS meta
// lines and `title`, and the grey body.
void writePageStart(PageWriter &page, const QString &title);

} // namespace korvanet
