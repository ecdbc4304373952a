/*
 * Finds a process by its name under procRoot and ends it with SIGKILL. The numeric directories are
 * collected and sorted. The first one is killed whose comm contains the text, ignoring case, and
 * which belongs to the calling user.
 */
#include "app/TerminateByCaption.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanet {
namespace {

QString processName(const QString &dir)
{
    QFile comm(dir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The name comes from the comm file, trimmed of its trailing newline. A directory without a
    // readable comm gives an empty name and is skipped.
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

bool ownedByMe(const QString &dir)
{
    struct stat info {};
    // Ownership compares the directory's owner with the real uid. A failed stat counts as not
    // owned.
    return ::stat(QFile::encodeName(dir).constData(), &info) == 0 && info.st_uid == ::getuid();
}

} // namespace

int TerminateByCaption(const QString &text, const QString &procRoot)
{
    const QString sought = text.toUpper();
    if (sought.isEmpty())
        return 0;
    QList<int> pids;
    for (const QString &entry : QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        // Drops non-numeric entries, such as self, and the program's own process.
        if (numeric && pid > 0 && pid != int(::getpid()))
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    for (const int pid : pids) {
        const QString dir = procRoot + QLatin1Char('/') + QString::number(pid);
        const QString name = processName(dir).toUpper();
        if (name.isEmpty() || !name.contains(sought) || !ownedByMe(dir))
            continue;
        // Only the first match is tried. A failed kill returns 0 without moving on to the next
        // candidate.
        if (::kill(pid_t(pid), SIGKILL) != 0) {
            qCWarning(lcApp) << "could not end process" << pid << "named" << name;
            return 0;
        }
        qCInfo(lcApp) << "ended process" << pid << "named" << name;
        return pid;
    }
    return 0;
}

} // namespace korvanet
