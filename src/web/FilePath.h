#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace korvanet {

// The two folders files are served from.
struct FileRoots
{
    QString programFolder;
    QString recordingsFolder; // "Files"/"Location"
    QStringList secrets;      // files and folders never served, whatever path or link leads there
};

struct MappedFile
{
    QString fileName;   // empty when refused
    QString folder;     // the served folder the name lies in
    QString refusal;    // why, for the log; empty when not refused
    QStringList secrets; // FileRoots::secrets
};

// A file opened to be served, with its size when it was opened.
struct OpenedFile
{
    std::unique_ptr<QFile> file; // null when missing, unreadable, empty or refused
    qint64 size = 0;
    QString refusal;             // why, for the log; empty when not refused
};

// Maps a request path to a file: percent-decoded (Shift_JIS), "/Files" paths to the
// recordings folder with every "/Files" removed, all else to the program folder.
// Refuses ".." segments, the program's own state files and executables, and any path
// through a folder named as the program's TLS folder.
MappedFile mapRequestPath(const QString &path, const FileRoots &roots);

// The path that names a file of the recordings folder: "/Files/" and the name's
// Shift_JIS bytes percent-encoded, all but unreserved ASCII, as mapRequestPath
// decodes them. Blanks, "&", "+", "#", quotes and Japanese survive a browser this way.
QString filesRoutePath(const QString &fileName);

// Opens a mapped regular file, then checks the file it actually opened: its real
// path (links resolved) must lie inside the mapped folder and must not be one of the
// program's own files or lie in one of the secrets. Checking the opened file, not the name, leaves no gap for a
// link to be swapped in between.
OpenedFile openServedFile(const MappedFile &mapped);

// True for the names of the program's own state and executables (temporary
// siblings such as "setting.ini.Ab12Cd" included).
bool isProgramStateName(const QString &baseName);

} // namespace korvanet
