#include "web/HttpResponse.h"

#include "base/ShiftJis.h"
#include "web/BasicAuth.h"

#include <QStringList>

namespace korvanet {
namespace {

const QString Server = QStringLiteral("Server: Korvanet1.0");

QString dateLine(const QString &date)
{
    return QStringLiteral("Date: ") + date;
}

// Head lines, then Content-Length and the type line, then the body.
QByteArray frameBytes(QStringList lines, const QByteArray &bytes, const QString &typeLine)
{
    lines << QStringLiteral("Content-Length: %1").arg(bytes.size()) << typeLine;
    return toShiftJis(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")) + bytes;
}

QByteArray frame(QStringList lines, const QString &body, const QString &typeLine)
{
    return frameBytes(std::move(lines), toShiftJis(body), typeLine);
}

const QString TextHtml = QStringLiteral("Content-Type: text/html");

} // namespace

QByteArray pageResponse(const QString &pageBody, const QString &date)
{
    return frame({QStringLiteral("HTTP/1.1 200 OK"), Server, dateLine(date)}, pageBody, TextHtml);
}

QByteArray encodedPageResponse(const QByteArray &shiftJisBody, const QString &date)
{
    return frameBytes({QStringLiteral("HTTP/1.1 200 OK"), Server, dateLine(date)}, shiftJisBody, TextHtml);
}

QByteArray pageNotFoundResponse(const QString &date)
{
    return frame({QStringLiteral("HTTP/1.1 404 Not found"), Server, dateLine(date)},
                 QStringLiteral("<html>Not Found</html>\r\n"), TextHtml);
}

QByteArray redirectResponse(const QString &host, bool https)
{
    const QString url = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + host;
    return frame({QStringLiteral("HTTP/1.1 302 Object Moved"), QStringLiteral("Location: ") + url,
                  Server},
                 QStringLiteral("<head><title>Document Moved</title></head><body><h1>Object Moved</h1>"
                                "This document may be found <a HREF=\"")
                     + url + QStringLiteral("\">here</a></body>"),
                 TextHtml);
}

QByteArray unauthorizedResponse(const QString &host, const QString &date)
{
    return frame({QStringLiteral("HTTP/1.1 401 Access Denied"), Server, dateLine(date),
                  QStringLiteral("WWW-Authenticate: Basic realm=\"%1\"").arg(host),
                  QStringLiteral("Connection: Close")},
                 UnauthorizedPage(), TextHtml);
}

QByteArray fileNotFoundResponse(const QString &date)
{
    return frame({QStringLiteral("HTTP/1.1 404 Object Not Found"), Server, dateLine(date),
                  QStringLiteral("Connection: Close")},
                 QStringLiteral("<html>\r\n404 Not Found\r\n</html>\r\n"), TextHtml);
}

QByteArray forbiddenResponse(const QString &reason, const QString &date)
{
    return frame({QStringLiteral("HTTP/1.1 403 Forbidden"), Server, dateLine(date),
                  QStringLiteral("Connection: Close")},
                 reason + QStringLiteral("\r\n"), QStringLiteral("Content-Type: text/plain; charset=Shift_JIS"));
}

QByteArray rangeNotSatisfiableResponse(qint64 size, const QString &date)
{
    return frame({QStringLiteral("HTTP/1.1 416 Requested Range Not Satisfiable"), Server,
                  dateLine(date), QStringLiteral("Content-Range: bytes */%1").arg(size),
                  QStringLiteral("Connection: Close")},
                 QString(), TextHtml);
}

QString contentTypeLines(const QString &path)
{
    static const struct { const char *ending; const char *lines; } types[] = {
        {"wmv", "Content-Type: video/x-ms-wmv"},
        {"mp3", "Content-Type: audio/mpeg"},
        {"wma", "Content-Type: audio/x-ms-wma"},
        {"mpg", "Content-Type: video/mpg"},
        {"gif", "Content-Type: image/gif"},
        {"jpg", "Content-Type: image/jpeg"},
        {"bmp", "Content-Type: image/bmp"},
        {"png", "Content-Type: image/png"},
        {"peg", "Content-Type: video/mpeg"},
        {"exe", "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes"},
        {"zip", "Content-Type: application/x-zip-compressed\r\nAccept-Ranges: bytes"},
    };
    const QString ending = path.right(3).toLower();
    for (const auto &type : types)
        if (ending == QLatin1String(type.ending))
            return QLatin1String(type.lines);
    return TextHtml;
}

QByteArray fileHead(const QString &path, qint64 size, qint64 offset, const QString &date)
{
    QStringList lines;
    if (offset <= 0) {
        lines << QStringLiteral("HTTP/1.1 200 OK") << Server << dateLine(date)
              << QStringLiteral("Content-Length: %1").arg(size);
    } else {
        lines << QStringLiteral("HTTP/1.1 206 Partial content") << Server << dateLine(date)
              << QStringLiteral("Content-Length: %1").arg(size - offset)
              << QStringLiteral("Content-Range: bytes %1-%2/%3").arg(offset).arg(size - 1).arg(size);
    }
    lines << contentTypeLines(path);
    return toShiftJis(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n"));
}

} // namespace korvanet
