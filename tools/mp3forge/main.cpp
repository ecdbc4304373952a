// Mp3Forge: converts recordings from "….mp3.wma" to "….mp3" beside them, without
// re-encoding: the files given as arguments, one after another, or without arguments
// the one `Convert`/`File` in setting.ini (in the working folder) names. The ".mp3"
// appears only when complete and checked, never over an existing file; then the
// recording goes. Exits with 0 when every file was converted.
#include "ConversionRequest.h"
#include "ForgeLog.h"
#include "Mp3Remux.h"

#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <stdio.h> // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace korvanet;
using namespace korvanet::forge;

constexpr int BadRequest = 2;
constexpr int Failed = 1;
constexpr double DurationTolerance = 1.0; // seconds

// ".<name>.<pid>.Mp3Forge-part": hidden, and it says which run wrote it.
const QRegularExpression PartName(QStringLiteral(R"(^\..+\.mp3\.(\d+)\.Mp3Forge-part$)"));

QString partPath(const QString &target)
{
    const QFileInfo info(target);
    return info.dir().filePath(QStringLiteral(".%1.%2.Mp3Forge-part").arg(info.fileName()).arg(::getpid()));
}

// A part whose writer still runs belongs to another conversion.
bool writerRuns(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().contains("Mp3Forge");
}

void removeStaleParts(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = PartName.match(name);
        if (match.hasMatch() && !writerRuns(match.captured(1).toLongLong()))
            QFile::remove(dir.filePath(name));
    }
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Renames `part` to `target` unless something of that name exists: an earlier
// recording is never replaced. The reason when it was not renamed.
QString putInPlace(const QString &part, const QString &target)
{
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(target);
    int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // File systems without the flag: the check and the rename are two steps there.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat info {};
        if (::lstat(to.constData(), &info) == 0)
            errno = EEXIST;
        else
            result = std::rename(from.constData(), to.constData());
    }
    if (result == 0)
        return {};
    if (errno == EEXIST)
        return QStringLiteral("%1 appeared during the conversion and is not replaced").arg(target);
    return QStringLiteral("cannot put %1 in place (%2)").arg(target, qt_error_string(errno));
}

// The conversion proper; the reason when it failed. The part is removed on failure.
QString convert(const ConversionRequest &request)
{
    const QString part = partPath(request.target);
    const auto fail = [&part](const QString &reason) {
        QFile::remove(part);
        return reason + QStringLiteral("; the recording is kept");
    };
    const auto copied = CopyMp3Frames(request, part);
    if (const auto *error = std::get_if<QString>(&copied))
        return fail(*error);
    const auto decoded = DecodedSeconds(part);
    if (const auto *error = std::get_if<QString>(&decoded))
        return fail(*error);
    const double expected = std::get<double>(copied);
    const double got = std::get<double>(decoded);
    if (std::abs(got - expected) > DurationTolerance)
        return fail(QStringLiteral("%1 lasts %2 s where the recording lasts %3 s")
                        .arg(request.target).arg(got, 0, 'f', 1).arg(expected, 0, 'f', 1));
    // Deleted from the files page, or converted by another run, meanwhile.
    if (!QFileInfo(request.source).isFile()) {
        QFile::remove(part);
        return QStringLiteral("%1 went during the conversion; %2 is not written").arg(request.source, request.target);
    }
    if (!syncFile(part))
        return fail(QStringLiteral("cannot write %1 to disk (%2)").arg(part, qt_error_string(errno)));
    if (const QString refusal = putInPlace(part, request.target); !refusal.isEmpty())
        return fail(refusal);
    if (!QFile::remove(request.source))
        return QStringLiteral("converted to %1, but %2 cannot be removed").arg(request.target, request.source);
    return {};
}

// Converts one file; the exit code it earns.
int convertOne(const SettingsReader &settings, const QString &file, const ForgeLog &log, bool fromSettings)
{
    const auto request = fromSettings ? ReadConversionRequest(settings) : ReadConversionRequest(settings, file);
    if (const auto *reason = std::get_if<QString>(&request)) {
        log.line(*reason);
        return BadRequest;
    }
    const ConversionRequest &job = std::get<ConversionRequest>(request);
    if (const auto reason = CheckMp3Source(job.source)) {
        log.line(*reason + QStringLiteral("; not converted"));
        return BadRequest;
    }
    removeStaleParts(QFileInfo(job.source).path());
    if (const QString failure = convert(job); !failure.isEmpty()) {
        log.line(failure);
        return Failed;
    }
    log.line(QStringLiteral("converted %1 to %2").arg(job.source, job.target));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET); // our own line says what failed
    const QString programFolder = QDir::currentPath();
    const ForgeLog log(programFolder);
    SettingsStore store(programFolder);
    const SettingsReader settings(store);

    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty())
        return convertOne(settings, QString(), log, true);
    // One failure never keeps the others from their turn.
    int exitCode = 0;
    for (const QString &file : files)
        exitCode = std::max(exitCode, convertOne(settings, file, log, false));
    return exitCode;
}
