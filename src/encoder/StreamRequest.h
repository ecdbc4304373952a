#pragma once

#include <QByteArray>
#include <QString>

namespace korvanet {

// What a live-stream request asks for, read tolerantly: any method and path, header
// lines without a colon skipped, line ends CR LF or LF.
struct StreamRequest
{
    enum class Kind { Plain, MmsDescribe, MmsPlay };
    Kind kind = Kind::Plain;
    QByteArray path;
};

// Index just past the blank line that ends the request head, or -1 while incomplete;
// by the tolerant head rules.
qsizetype EndOfRequestHead(const QByteArray &bytes);
StreamRequest ParseStreamRequest(const QByteArray &head);

} // namespace korvanet
