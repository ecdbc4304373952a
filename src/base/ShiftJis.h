#pragma once

#include <QByteArray>
#include <QString>

namespace korvanet {

// Shift_JIS (code page 932) is what the program's files and its HTTP wire carry.
// Characters that CP932 cannot hold become "?"; bytes that are not valid CP932
// become U+FFFD, so a damaged file can still be read. Safe on any thread: each
// thread converts with converters of its own.
QByteArray toShiftJis(const QString &text);
QString fromShiftJis(const QByteArray &bytes);

} // namespace korvanet
