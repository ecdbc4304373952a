/*
 * Lists and deletes files in the recording folder. Listing goes through QDir and keeps only
 * regular entries that are not links. A removal opens the folder once as a descriptor, then both
 * checks the entry's type and unlinks it relative to that descriptor, so both steps act on the
 * folder's own entry by name. Each removal ends as one of four outcomes, with a reason text for
 * the log.
 */
#include "recording/RecordingFolder.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanet {
namespace {

QString systemError(int error)
{
    // The C library's text for an errno value, decoded in the locale's encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

// An open folder, closed when it goes.
class FolderHandle
{
public:
    // O_DIRECTORY makes the open fail unless the path is a folder, and O_CLOEXEC keeps the
    // descriptor out of child processes. On failure m_fd is -1 and errno is left as open set it,
    // for the caller to read.
    explicit FolderHandle(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Not copyable, so only one object ever closes the descriptor.
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool nameLeavesFolder(const QString &name)
{
    // A NUL would end the C string early: "a" followed by NUL and "b" would act on "a".
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
           || name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

} // namespace

QStringList RecordingFolderFiles(const QString &folder)
{
    const QDir dir(folder);
    // A folder that is missing or cannot be read gives an empty list, which callers cannot tell
    // apart from an empty folder.
    if (!dir.exists() || !dir.isReadable()) {
        qCWarning(lcRecording).noquote() << "the recording folder" << folder
                                         << "cannot be listed; the page shows no files";
        return {};
    }
    // Without QDir::System: no sockets, pipes or devices.
    return dir.entryList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
}

RemovalOutcome RemoveRecordingFile(const QString &folder, const QString &name)
{
    if (nameLeavesFolder(name))
        return {Removal::Refused, QStringLiteral("the name does not stand for a file directly in the folder")};
    // Hidden names are refused to mirror the listing, which leaves them out because QDir::Hidden
    // is not asked for.
    if (name.startsWith(QLatin1Char('.')))
        return {Removal::Refused, QStringLiteral("it is a hidden file, which the listing never shows")};
    const FolderHandle dir(folder);
    if (dir.fd() < 0)
        return {Removal::Failed, QStringLiteral("the folder cannot be opened: ") + systemError(errno)};
    const QByteArray entry = QFile::encodeName(name);
    // AT_SYMLINK_NOFOLLOW reports a link itself, so a link to a regular file is seen as a link and
    // refused.
    struct stat info {};
    if (::fstatat(dir.fd(), entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // ENOENT means the entry is absent; any other errno is reported as a failure with its
        // text.
        if (errno == ENOENT)
            return {Removal::Missing, QStringLiteral("no such file")};
        return {Removal::Failed, systemError(errno)};
    }
    if (S_ISDIR(info.st_mode))
        return {Removal::Refused, QStringLiteral("it is a folder")};
    if (S_ISLNK(info.st_mode))
        return {Removal::Refused, QStringLiteral("it is a link")};
    if (!S_ISREG(info.st_mode))
        return {Removal::Refused, QStringLiteral("it is not a regular file")};
    // Relative to the open folder and without AT_REMOVEDIR: only this entry goes.
    if (::unlinkat(dir.fd(), entry.constData(), 0) != 0) {
        // ENOENT here means the entry went away between the check and the unlink.
        if (errno == ENOENT)
            return {Removal::Missing, QStringLiteral("no such file")};
        return {Removal::Failed, systemError(errno)};
    }
    return {Removal::Removed, QString()};
}

} // namespace korvanet
