#include "encoder/StreamRequest.h"

#include <QList>

namespace korvanet {

qsizetype EndOfRequestHead(const QByteArray &bytes)
{
    const qsizetype crlf = bytes.indexOf("\r\n\r\n");
    const qsizetype lf = bytes.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return -1;
}

StreamRequest ParseStreamRequest(const QByteArray &head)
{
    StreamRequest request;
    const QList<QByteArray> lines = head.split('\n');
    if (!lines.isEmpty()) {
        const QList<QByteArray> parts = lines.first().trimmed().split(' ');
        request.path = parts.value(1);
    }
    bool nsPlayer = false;
    bool play = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "user-agent" && value.startsWith("NSPlayer"))
            nsPlayer = true;
        else if (name == "pragma" && value.contains("xPlayStrm=1"))
            play = true;
    }
    if (play)
        request.kind = StreamRequest::Kind::MmsPlay;
    else if (nsPlayer)
        request.kind = StreamRequest::Kind::MmsDescribe;
    return request;
}

} // namespace korvanet
