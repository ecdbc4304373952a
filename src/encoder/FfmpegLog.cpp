#include "encoder/FfmpegLog.h"

#include "base/Log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QByteArray>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>

namespace korvanet {
namespace {

thread_local bool quietThread = false;

std::optional<QtMsgType> messageType(int level)
{
    if (quietThread)
        return level <= AV_LOG_INFO ? std::optional(QtDebugMsg) : std::nullopt;
    if (level <= AV_LOG_ERROR) return QtCriticalMsg;
    if (level <= AV_LOG_WARNING) return QtWarningMsg;
    if (level <= AV_LOG_INFO) return QtInfoMsg;
    if (level <= AV_LOG_DEBUG) return QtDebugMsg;
    return std::nullopt; // TRACE: per packet, too much even for debugging
}

void write(QtMsgType type, const QString &text)
{
    switch (type) {
    case QtDebugMsg: qCDebug(lcEncoder).noquote() << text; break;
    case QtInfoMsg: qCInfo(lcEncoder).noquote() << text; break;
    case QtWarningMsg: qCWarning(lcEncoder).noquote() << text; break;
    default: qCCritical(lcEncoder).noquote() << text; break;
    }
}

// Collapses a line that comes again right after itself into one count, written
// when a different line follows, as FFmpeg's own printer does. One for the process
// because the callback it serves is; lines come from several threads.
class RepeatFilter
{
public:
    void write(QtMsgType type, const QByteArray &line)
    {
        const std::lock_guard lock(m_mutex);
        if (line == m_previous && type == m_previousType) {
            ++m_repeats;
            return;
        }
        if (m_repeats > 0)
            korvanet::write(m_previousType,
                            QStringLiteral("FFmpeg: last line repeated %1 times").arg(m_repeats));
        m_repeats = 0;
        m_previous = line;
        m_previousType = type;
        korvanet::write(type, QStringLiteral("FFmpeg: ") + QString::fromUtf8(line));
    }

private:
    std::mutex m_mutex;
    QByteArray m_previous;
    QtMsgType m_previousType = QtInfoMsg;
    int m_repeats = 0;
};

RepeatFilter &repeatFilter()
{
    static RepeatFilter filter;
    return filter;
}

// FFmpeg may log a line in pieces; each thread gathers its own until the newline.
struct PendingLine
{
    QtMsgType type = QtInfoMsg;
    QByteArray prefix;
    QByteArray text;
    bool open = false;
};

int formatLine(void *context, int level, char *text, int size, int *printPrefix, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = av_log_format_line2(context, level, fmt, args, text, size, printPrefix);
    va_end(args);
    return n;
}

// "[asf @ 0x...] " for a context, with its parent's in front; empty without one.
QByteArray prefixOf(void *context, int level)
{
    char text[256] = {};
    int printPrefix = 1;
    formatLine(context, level, text, int(sizeof text), &printPrefix, "%s", "");
    return QByteArray(text);
}

QByteArray formatted(const char *fmt, va_list args)
{
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (size_t(n) < sizeof text)
        return QByteArray(text, n);
    QByteArray large(n, '\0');
    std::vsnprintf(large.data(), size_t(n) + 1, fmt, args);
    return large;
}

QByteArray withoutTrailingSpace(QByteArray text)
{
    while (!text.isEmpty() && QChar::isSpace(uchar(text.back())))
        text.chop(1);
    return text;
}

// Any thread: FFmpeg calls it from the encoder's worker and from its own threads.
void logCallback(void *context, int level, const char *fmt, va_list args)
{
    // The high byte may carry a colour; the level is the low one.
    const std::optional<QtMsgType> type = messageType(level & 0xff);
    if (!type || !lcEncoder().isEnabled(*type))
        return;
    thread_local PendingLine pending;
    if (!pending.open) {
        pending.type = *type;
        pending.prefix = prefixOf(context, level & 0xff);
        pending.open = true;
    }
    const QByteArray text = formatted(fmt, args);
    qsizetype from = 0;
    for (qsizetype end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', from)) {
        pending.text += text.mid(from, end - from);
        const QByteArray line = withoutTrailingSpace(pending.text);
        if (!line.isEmpty())
            repeatFilter().write(pending.type, pending.prefix + line);
        pending.text.clear();
        from = end + 1;
    }
    pending.text += text.mid(from);
    // A message that ended its line leaves nothing pending: the next brings its own prefix.
    if (pending.text.isEmpty())
        pending.open = false;
}

} // namespace

void RouteFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&logCallback); });
}

QuietFfmpegLog::QuietFfmpegLog() : m_was(quietThread)
{
    quietThread = true;
}

QuietFfmpegLog::~QuietFfmpegLog()
{
    quietThread = m_was;
}

} // namespace korvanet
