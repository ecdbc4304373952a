#pragma once

#include <QByteArray>
#include <QString>

namespace korvanet {

// Every response the server sends, head and body, as Shift_JIS bytes. `date` is
// the text after "Date: "; Content-Length counts the body's Shift_JIS bytes.
QByteArray pageResponse(const QString &pageBody, const QString &date);
// The same for a body already in Shift_JIS.
QByteArray encodedPageResponse(const QByteArray &shiftJisBody, const QString &date);
QByteArray pageNotFoundResponse(const QString &date);
QByteArray redirectResponse(const QString &host, bool https = false);
QByteArray unauthorizedResponse(const QString &host, const QString &date);
QByteArray fileNotFoundResponse(const QString &date);
// A refusal that says why in plain text.
QByteArray forbiddenResponse(const QString &reason, const QString &date);
// A start at or past the end of the file.
QByteArray rangeNotSatisfiableResponse(qint64 size, const QString &date);
// The head of a file answer: 200 from offset 0, else 206 with its Content-Range.
QByteArray fileHead(const QString &path, qint64 size, qint64 offset, const QString &date);

// The Content-Type line (and Accept-Ranges for downloads) by the path's last three letters.
QString contentTypeLines(const QString &path);

} // namespace korvanet
