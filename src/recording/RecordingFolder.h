#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// The files of the recording folder that a listing shows: neither hidden nor
// folders, sorted by name, read afresh at every call. Empty, and logged, when the
// folder cannot be listed.
QStringList RecordingFolderFiles(const QString &folder);

// What became of one removal.
enum class Removal {
    Removed,
    Missing, // nothing of that name is there
    Refused, // the name does not stand for a file directly in the folder
    Failed,  // the system would not remove it
};
struct RemovalOutcome
{
    Removal result;
    QString reason; // for the log; empty when removed
};

// Removes the file `name` lying directly in `folder`. Refused: an empty name, ".",
// "..", a name with "/" or NUL (so no absolute path), a folder, and a link whose
// target lies outside the folder or nowhere. Only the folder's own entry is removed,
// never what a link points to, whatever is swapped in meanwhile.
RemovalOutcome RemoveRecordingFile(const QString &folder, const QString &name);

} // namespace korvanet
