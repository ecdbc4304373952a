#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// The files of the recording folder that a listing shows: regular files, neither
// hidden nor links, sorted by name, read afresh at every call. Empty, and logged,
// when the folder cannot be listed.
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

// Removes the file `name` lying directly in `folder`, as RecordingFolderFiles lists
// it. Refused: an empty name, ".", "..", a name with "/" or NUL (so no absolute
// path), a hidden name, a folder, a link and anything else that is not a regular
// file. Only the folder's own entry is removed, whatever is swapped in meanwhile.
RemovalOutcome RemoveRecordingFile(const QString &folder, const QString &name);

} // namespace korvanet
