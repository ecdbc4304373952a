#pragma once

#include <QString>

#include <functional>

class QObject;

namespace korvanet {

class Settings;

// A request of "filelist.asp". With the delete button, the ticked files go first:
// the page deletes what it lists, a regular file directly in the recording folder
// (never a link, a hidden file, one of the program's own files or
// `fileBeingRecorded`). Its record goes with it, under its own name or, for an
// unconverted ".mp3.wma", its ".mp3" name, unless another file still stands for
// that record; a file already gone still loses its stale record. Anything else is
// refused and logged, and deletes nothing. Then the page lists the folder: the
// same files, each with the values of its record.
// Called on the main thread; the deletions and the listing run on a worker thread,
// and `done` gets the page on the main thread, never after `context` is gone.
void FileListRequest(const QString &rawParameters, Settings &settings, const QString &fileBeingRecorded,
                     const QString &remoteAddress, QObject *context, std::function<void(const QString &page)> done);

// The value of the delete button.
inline const QString DeleteSelectedRows = QStringLiteral("選択行を削除");

} // namespace korvanet
