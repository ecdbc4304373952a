/*
 * Turns a request path into a file of one of two served folders and opens it, with two rounds of
 * checks. mapRequestPath decodes the path and refuses it by its text. openServedFile then opens
 * the result and checks where the opened descriptor really leads. MappedFile carries the folder
 * and the secrets from the first step to the second, so a path is mapped first and then opened. A
 * refusal comes back with a reason for the log, while a missing, non-regular or empty file comes
 * back as a plain empty result.
 */
#include "web/FilePath.h"

#include "base/ShiftJis.h"
#include "base/StateFiles.h"
#include "web/UrlDecode.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanet {

// The comparison ignores case. A state name S matches as S itself or as S followed by a dot and
// anything, but not as S followed by another character. Executable names match only whole.
bool isProgramStateName(const QString &baseName)
{
    for (const QString &state : StateFileNames) {
        if (baseName.compare(state, Qt::CaseInsensitive) == 0
            || (baseName.startsWith(state, Qt::CaseInsensitive)
                && baseName.at(state.size()) == QLatin1Char('.')))
            return true;
    }
    for (const QString &name : ExecutableNames)
        if (baseName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MappedFile mapRequestPath(const QString &path, const FileRoots &roots)
{
    QString decoded = path;
    // Only a path with a percent sign is decoded. The checks below run on the decoded text, so an
    // encoded ".." is refused as well.
    if (decoded.contains(QLatin1Char('%'))) {
        QByteArray bytes;
        URLDecodeToBytes(decoded, bytes);
        decoded = fromShiftJis(bytes);
    }
    // Every "/Files" is removed, not only a leading one: "/Files/a%20b.wma" becomes "/a b.wma" in
    // the recordings folder.
    const bool recording = decoded.contains(QLatin1String("/Files"));
    if (recording)
        decoded.remove(QLatin1String("/Files"));
    const QString root = recording ? roots.recordingsFolder : roots.programFolder;
    if (root.isEmpty())
        return {QString(), QString(), QStringLiteral("no folder is set for it")};

    const QStringList segments = decoded.split(QLatin1Char('/'));
    if (segments.contains(QLatin1String("..")))
        return {QString(), QString(), QStringLiteral("it climbs out of the served folder with \"..\"")};
    if (decoded.contains(QChar(0)))
        return {QString(), QString(), QStringLiteral("it holds a NUL character")};
    if (isProgramStateName(segments.last()))
        return {QString(), QString(), QStringLiteral("it names one of the program's own files")};
    if (segments.contains(StateFolder::Tls, Qt::CaseInsensitive))
        return {QString(), QString(), QStringLiteral("it leads into the folder of the HTTPS key")};

    // A trailing slash of the root is dropped so the join never doubles it: root "/rec/" and
    // "/a.wma" give "/rec/a.wma". The unchanged root is what goes into folder.
    QString folder = root;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return {folder + (decoded.startsWith(QLatin1Char('/')) ? decoded : QLatin1Char('/') + decoded),
            root, QString(), roots.secrets};
}

// Example: "a b.wma" becomes "/Files/a%20b.wma".
QString filesRoutePath(const QString &fileName)
{
    return QStringLiteral("/Files/") + QString::fromLatin1(toShiftJis(fileName).toPercentEncoding());
}

namespace {

// The path the kernel holds for an open descriptor: every link resolved.
QString realPathOf(int fd)
{
    // readlink writes no terminating NUL and cuts a long target off silently, so a length that
    // fills the whole buffer is treated as unknown, the same as an error.
    QByteArray target(4096, Qt::Uninitialized);
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    return QFile::decodeName(target);
}

bool liesInside(const QString &realPath, const QString &folder)
{
    // Every folder on the way to a real path is a real folder, not a link: a clean
    // absolute folder that the real path starts with is its own real path, and no
    // lookup of its parts is needed.
    const QString clean = QDir::cleanPath(folder);
    const QString cleanInside = clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
    // Example: folder "/rec/" cleans to "/rec", which differs from it, so the folder's canonical
    // path is looked up below instead.
    if (clean == folder && QDir::isAbsolutePath(clean) && realPath.startsWith(cleanInside))
        return true;
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return false;
    // With the separator, so "/rec2/a" is not inside "/rec".
    return realPath.startsWith(real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/'));
}

} // namespace

OpenedFile openServedFile(const MappedFile &mapped)
{
    // A refused mapping carries no name and gives an empty result with no refusal of its own.
    if (mapped.fileName.isEmpty())
        return {};
    // Non-blocking, so a FIFO put in the folder cannot stall the server on open.
    const int fd = ::open(QFile::encodeName(mapped.fileName).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    auto file = std::make_unique<QFile>(mapped.fileName); // the name, for the log
    // From here the QFile owns the descriptor and closes it when the result is dropped; only a
    // failed adoption needs the explicit close.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // A file unlinked meanwhile has no real path left to check.
    struct stat info {};
    // Non-regular and empty files, and files with no links left, come back as an empty result with
    // no refusal, the same as a missing file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink == 0 || info.st_size == 0)
        return {};
    const QString realPath = realPathOf(fd);
    if (realPath.isEmpty())
        return {nullptr, 0, QStringLiteral("its real path cannot be found")};
    if (!liesInside(realPath, mapped.folder))
        return {nullptr, 0, QStringLiteral("it leads out of %1 to %2").arg(mapped.folder, realPath)};
    if (isProgramStateName(QFileInfo(realPath).fileName()))
        return {nullptr, 0, QStringLiteral("it leads to %1, one of the program's own files").arg(realPath)};
    // A secret that does not exist has no canonical path and is skipped. Otherwise the file
    // itself, or anything below it when it is a folder, is refused.
    for (const QString &secret : mapped.secrets) {
        const QString real = QFileInfo(secret).canonicalFilePath();
        if (!real.isEmpty() && (realPath == real || realPath.startsWith(real + QLatin1Char('/'))))
            return {nullptr, 0, QStringLiteral("it leads to %1, the HTTPS key's").arg(realPath)};
    }
    // The size returned is the one fstat read at open and is not updated afterwards.
    return {std::move(file), qint64(info.st_size), QString()};
}

} // namespace korvanet
