/*
 * Checks that av_log calls reach the program's log under the encoder category, driven by a table
 * of cases, each pairing a call with the lines it must produce. EncoderDebugging swaps in a
 * category filter that turns on debug output for that category only while an instance lives. The
 * cases run in order against one capture, which is drained after each one.
 */
#include "TestSupport.h"

#include "encoder/EncoderComponent.h"
#include "encoder/FfmpegTypes.h"
#include "settings/SettingsStore.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace korvanet;

namespace {

using Message = test::LogCapture::Line;

// Turns encoder debug logging on while it lives, the rest as it was.
class EncoderDebugging
{
public:
    // The filter is a plain function pointer with no captures, so the previous filter is kept in a
    // static for the filter to chain to and for the destructor to put back.
    EncoderDebugging() { s_previous = QLoggingCategory::installFilter(filter); }
    ~EncoderDebugging() { QLoggingCategory::installFilter(s_previous); }
    EncoderDebugging(const EncoderDebugging &) = delete;
    EncoderDebugging &operator=(const EncoderDebugging &) = delete;

private:
    // Runs the previous filter first so its choices for other categories stand, then only turns
    // debug on for "encoder" and never turns a level off.
    static void filter(QLoggingCategory *category)
    {
        if (s_previous)
            s_previous(category);
        if (qstrcmp(category->categoryName(), "encoder") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static inline QLoggingCategory::CategoryFilter s_previous = nullptr;
};

// Builds the expected "[name @ 0x…] " prefix from the context's address in lowercase hex, e.g.
// "asf" at 0x55a0 gives "[asf @ 0x55a0] ".
QString prefixOf(const void *context, const char *name)
{
    return QStringLiteral("[%1 @ 0x%2] ").arg(QLatin1String(name)).arg(quintptr(context), 0, 16);
}

// Lines FFmpeg logs from any thread reach the program's log under the encoder
// category, once the encoder component exists: whole lines, prefix kept, levels
// mapped, an immediate repeat counted instead of written again.
TEST(FfmpegLog, ReachesTheEncoderCategory)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    const EncoderComponent component(settings);
    test::LogCapture messages("encoder");

    // A context of the "asf" format gives the error and multi-line cases a named context; it is
    // owned by OutputContextPtr from the next line on.
    AVFormatContext *raw = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "asf", nullptr), 0);
    const ff::OutputContextPtr asf(raw);
    const QString asfPrefix = QStringLiteral("FFmpeg: ") + prefixOf(asf.get(), "asf");

    const struct
    {
        const char *name;
        std::function<void()> log;
        std::vector<Message> expected;
    } cases[] = {
        {"warning without context", [] { av_log(nullptr, AV_LOG_WARNING, "plain %d\n", 7); },
         {{QtWarningMsg, QStringLiteral("FFmpeg: plain 7")}}},
        {"error with context", [&] { av_log(asf.get(), AV_LOG_ERROR, "broken\n"); },
         {{QtCriticalMsg, asfPrefix + QStringLiteral("broken")}}},
        {"fatal", [] { av_log(nullptr, AV_LOG_FATAL, "gone\n"); },
         {{QtCriticalMsg, QStringLiteral("FFmpeg: gone")}}},
        {"info", [] { av_log(nullptr, AV_LOG_INFO, "told\n"); },
         {{QtInfoMsg, QStringLiteral("FFmpeg: told")}}},
        {"two lines in one message, each with the prefix",
         [&] { av_log(asf.get(), AV_LOG_WARNING, "first\nsecond\n"); },
         {{QtWarningMsg, asfPrefix + QStringLiteral("first")},
          {QtWarningMsg, asfPrefix + QStringLiteral("second")}}},
        {"a line logged in pieces",
         [&] {
             // Without a newline nothing is written yet; the second call completes the line, and
             // its "\r\n" ending is dropped whole.
             av_log(asf.get(), AV_LOG_WARNING, "one ");
             av_log(asf.get(), AV_LOG_WARNING, "line\r\n");
         },
         {{QtWarningMsg, asfPrefix + QStringLiteral("one line")}}},
        {"repeats collapsed",
         [] {
             // The first "again" is written and the next two are only counted; "other" flushes the
             // count as "repeated 2 times".
             for (int i = 0; i < 3; ++i)
                 av_log(nullptr, AV_LOG_WARNING, "again\n");
             av_log(nullptr, AV_LOG_WARNING, "other\n");
         },
         {{QtWarningMsg, QStringLiteral("FFmpeg: again")},
          {QtWarningMsg, QStringLiteral("FFmpeg: last line repeated 2 times")},
          {QtWarningMsg, QStringLiteral("FFmpeg: other")}}},
        {"from a worker thread",
         [] { std::thread([] { av_log(nullptr, AV_LOG_WARNING, "worker\n"); }).join(); },
         {{QtWarningMsg, QStringLiteral("FFmpeg: worker")}}},
        {"debug with encoder debugging on",
         [] {
             // The filter is set for this call only, so the verbose case that follows runs with
             // debugging off.
             const EncoderDebugging debugging;
             av_log(nullptr, AV_LOG_DEBUG, "detail\n");
         },
         {{QtDebugMsg, QStringLiteral("FFmpeg: detail")}}},
        {"verbose dropped with encoder debugging off",
         [] { av_log(nullptr, AV_LOG_VERBOSE, "chatter\n"); }, {}},
        {"trace dropped", [] {
             const EncoderDebugging debugging;
             // Trace is expected to be dropped even with encoder debugging on.
             av_log(nullptr, AV_LOG_TRACE, "packet\n");
         }, {}},
    };
    // take() empties the capture after each case, so one case's lines never count against the
    // next.
    for (const auto &c : cases) {
        c.log();
        EXPECT_EQ(messages.take(), c.expected) << c.name;
    }
}

} // namespace
