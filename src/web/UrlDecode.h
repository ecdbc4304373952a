#pragma once

#include <QByteArray>
#include <QString>

namespace korvanet {

// Decodes "%hh", "%h" and "+" into bytes; characters that are one Shift_JIS byte
// pass as that byte, double-byte characters are dropped. Returns the byte count.
int URLDecodeToBytes(const QString &text, QByteArray &bytes);

// Decodes runs of ASCII with URLDecodeToBytes (read back as Shift_JIS) and keeps
// runs of other characters as they are, so that both percent-encoded form data and
// raw Japanese typed into an address bar come out as text.
QString URLDecodeString(const QString &text);

} // namespace korvanet
