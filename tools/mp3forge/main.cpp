// Mp3Forge: converts the recording that `Convert`/`File` in setting.ini (in the
// working folder) names from "….mp3.wma" to "….mp3" beside it, without re-encoding.
// The ".mp3" appears only when complete and checked; then the recording goes.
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

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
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
    if (!syncFile(part) || std::rename(QFile::encodeName(part).constData(),
                                       QFile::encodeName(request.target).constData()) != 0)
        return fail(QStringLiteral("cannot put %1 in place (%2)").arg(request.target, qt_error_string(errno)));
    if (!QFile::remove(request.source))
        return QStringLiteral("converted to %1, but %2 cannot be removed").arg(request.target, request.source);
    return {};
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

    const auto request = ReadConversionRequest(settings);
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
