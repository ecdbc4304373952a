#pragma once

#include <QString>

namespace korvanet {

// Creates a folder together with any missing parent folders; true when it exists
// afterwards.
bool DigDir(const QString &folder);

} // namespace korvanet
