// The converter's input: a recording that should be an ASF file with MP3 audio. It is
// checked, its frames copied into an MP3 file, and that file decoded.
#include "FuzzSupport.h"

#include "Mp3Remux.h"

#include <QDir>
#include <QFile>

extern "C" {
#include <libavutil/log.h>
}

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceLogs();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir folder(scratchFolder());
    forge::ConversionRequest request;
    request.source = folder.filePath(QStringLiteral("input.mp3.wma"));
    request.target = folder.filePath(QStringLiteral("input.mp3"));
    request.title = QStringLiteral("Title");
    request.station = QStringLiteral("FM1(Jazz)");
    request.date = QStringLiteral("2026-12-13T12:00");
    writeFile(request.source, bytesOf(data, size));
    QFile::remove(request.target);

    if (forge::CheckMp3Source(request.source))
        return 0;
    const std::variant<double, QString> copied = forge::CopyMp3Frames(request, request.target);
    if (const double *seconds = std::get_if<double>(&copied)) {
        require(*seconds >= 0, "a duration is never negative");
        forge::DecodedSeconds(request.target);
    }
    return 0;
}
