#pragma once

#include <QString>

namespace korvanet {

// The two folders files are served from.
struct FileRoots
{
    QString programFolder;
    QString recordingsFolder; // "Files"/"Location"
};

struct MappedFile
{
    QString fileName;   // empty when refused
    QString refusal;    // why, for the log; empty when not refused
};

// Maps a request path to a file: percent-decoded (Shift_JIS), "/Files" paths to the
// recordings folder with every "/Files" removed, all else to the program folder.
// Refuses ".." segments and the program's own state files and executables.
MappedFile mapRequestPath(const QString &path, const FileRoots &roots);

// Size of a regular readable file; 0 when missing, unreadable or refused.
qint64 FileSize(const QString &fileName);

// True for the names of the program's own state and executables (temporary
// siblings such as "setting.ini.Ab12Cd" included).
bool isProgramStateName(const QString &baseName);

} // namespace korvanet
