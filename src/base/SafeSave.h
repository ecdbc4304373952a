#pragma once

#include <QString>

class QSaveFile;

namespace korvanet {

// Qt 6.4's QSaveFile::commit() takes a failed flush (a full disk) for success and
// renames an empty file over the old one. Empty when every byte written so far reached
// the temporary file; otherwise the reason, and the temporary file is discarded.
QString flushOrDiscard(QSaveFile &file);
// Removes the temporary file; the old file stays as it was.
void discard(QSaveFile &file);

} // namespace korvanet
