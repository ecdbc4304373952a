#pragma once

#include <QString>

namespace korvanet {

// Ends (SIGKILL) the first process of this user, in process-number order, whose
// name contains `text` without regard to case; the program itself is never ended.
// `procRoot` is "/proc" except in tests. Returns the process number ended, or 0.
int TerminateByCaption(const QString &text, const QString &procRoot = QStringLiteral("/proc"));

} // namespace korvanet
