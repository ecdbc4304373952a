#include "recording/RecordingFolder.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanet {
namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An open folder, closed when it goes.
class FolderHandle
{
public:
    explicit FolderHandle(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool nameLeavesFolder(const QString &name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
           || name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

// Where a link in the folder leads, when that lies inside the folder.
bool linkStaysInside(const QString &folder, const QString &name)
{
    const QString target = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !target.isEmpty() && !root.isEmpty() && target.startsWith(root + QLatin1Char('/'));
}

} // namespace

QStringList RecordingFolderFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) {
        qCWarning(lcRecording).noquote() << "the recording folder" << folder
                                         << "cannot be listed; the page shows no files";
        return {};
    }
    return dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

RemovalOutcome RemoveRecordingFile(const QString &folder, const QString &name)
{
    if (nameLeavesFolder(name))
        return {Removal::Refused, QStringLiteral("the name does not stand for a file directly in the folder")};
    const FolderHandle dir(folder);
    if (dir.fd() < 0)
        return {Removal::Failed, QStringLiteral("the folder cannot be opened: ") + systemError(errno)};
    const QByteArray entry = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(dir.fd(), entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {Removal::Missing, QStringLiteral("no such file")};
        return {Removal::Failed, systemError(errno)};
    }
    if (S_ISDIR(info.st_mode))
        return {Removal::Refused, QStringLiteral("it is a folder")};
    if (S_ISLNK(info.st_mode) && !linkStaysInside(folder, name))
        return {Removal::Refused, QStringLiteral("it is a link leading out of the folder")};
    // Relative to the open folder and without AT_REMOVEDIR: only this entry goes.
    if (::unlinkat(dir.fd(), entry.constData(), 0) != 0) {
        if (errno == ENOENT)
            return {Removal::Missing, QStringLiteral("no such file")};
        return {Removal::Failed, systemError(errno)};
    }
    return {Removal::Removed, QString()};
}

} // namespace korvanet
