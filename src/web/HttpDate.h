#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace korvanet {

// The text after "Date: ": the clock's time in GMT, RFC 1123 form, English names.
QString HttpDate(const Clock &clock, const QTimeZone &zone = QTimeZone::systemTimeZone());

// "Thu, 03 Dec 2026 14:05:09 GMT" from a UTC wall-clock value.
QString formatHttpDate(const QDateTime &utc);

} // namespace korvanet
