#pragma once

#include <QString>

namespace korvanet {

class Settings;

// A request of "filelist.asp". With the delete button, the ticked recordings go
// first: a name is removed only when it is a section of recorded.ini, lies directly
// in the recording folder and is not `fileBeingRecorded`; the file and its section
// go together, and a file already gone still loses its stale section. Anything else
// is refused and logged, and deletes nothing. Then the page lists the folder.
// Main thread.
QString FileListRequest(const QString &rawParameters, Settings &settings, const QString &fileBeingRecorded,
                        const QString &remoteAddress);

// The value of the delete button.
inline const QString DeleteSelectedRows = QStringLiteral("選択行を削除");

} // namespace korvanet
