/*
 * An empty path is refused; a folder that already exists counts as success.
 */
#include "recording/DigDir.h"

#include <QDir>

namespace korvanet {

bool DigDir(const QString &folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder);
}

} // namespace korvanet
