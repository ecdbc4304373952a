#include "encoder/IcecastRelay.h"

#include "base/Log.h"
#include "encoder/FfmpegLog.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace korvanet {

using namespace std::chrono_literals;
using Deadline = std::chrono::steady_clock::time_point;

namespace {

// Frames older than this are dropped while the server is away: it gets live audio
// when it is back, and the queue stays small.
constexpr qint64 MaxQueuedMs = 5000;
// Longest a connection or one write may take before the server counts as gone.
constexpr auto IoTimeout = 10s;

QString ffmpegError(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

QString MaskedRelayUrl(const QString &url)
{
    QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral("(an address that is no URL)");
    if (!parsed.password().isEmpty())
        parsed.setPassword(QStringLiteral("****"));
    return parsed.toString();
}

// The frames between the worker and the sender thread, and the sender's stop.
class RelayQueue : public RelayInlet
{
public:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<StreamPage> queue;
    bool stopping = false;
    Deadline deadline = Deadline::max();

    bool stopped()
    {
        const std::lock_guard lock(mutex);
        return stopping;
    }
    // FFmpeg's question "give up?", asked from inside its blocking calls.
    static int interrupt(void *opaque)
    {
        auto *self = static_cast<RelayQueue *>(opaque);
        const std::lock_guard lock(self->mutex);
        return self->stopping || std::chrono::steady_clock::now() > self->deadline ? 1 : 0;
    }
    void armDeadline()
    {
        const std::lock_guard lock(mutex);
        deadline = std::chrono::steady_clock::now() + IoTimeout;
    }
    // Waits `time` unless stopped first; false when stopped.
    bool pause(std::chrono::seconds time)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, time, [this] { return stopping; });
    }
    void push(const StreamPage &frame) override
    {
        {
            const std::lock_guard lock(mutex);
            queue.push_back(frame);
            while (queue.size() > 1 && frame.timeMs - queue.front().timeMs > MaxQueuedMs)
                queue.pop_front();
        }
        wake.notify_all();
    }
    // The frames queued so far, after waiting up to a second for some.
    std::deque<StreamPage> take()
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, 1s, [this] { return stopping || !queue.empty(); });
        return std::exchange(queue, {});
    }
};

namespace {

// The sender thread: connect, send until something fails, wait, again.
class Sender
{
public:
    using Report = std::function<void(IcecastRelay::State, const QString &)>;

    Sender(std::shared_ptr<RelayQueue> shared, IcecastRelay::Options options, Report report)
        : m_shared(std::move(shared)), m_options(std::move(options)), m_report(std::move(report))
    {
    }

    void run()
    {
        const QuietFfmpegLog quiet; // failures are logged here, once per streak
        int retrySeconds = IcecastRelay::FirstRetrySeconds;
        while (!m_shared->stopped()) {
            const QString failure = connectAndSend();
            if (m_shared->stopped())
                break;
            if (!m_failing)
                qCWarning(lcEncoder).noquote()
                    << QStringLiteral("the relay to %1 failed: %2; retrying every %3 to %4 seconds, logged again "
                                      "once it is back")
                           .arg(MaskedRelayUrl(m_options.url), failure)
                           .arg(IcecastRelay::FirstRetrySeconds)
                           .arg(IcecastRelay::LastRetrySeconds);
            m_failing = true;
            m_report(IcecastRelay::State::Retrying, failure);
            if (!m_shared->pause(std::chrono::seconds(retrySeconds)))
                break;
            retrySeconds = m_onAirOnce ? IcecastRelay::FirstRetrySeconds
                                       : std::min(retrySeconds * 2, IcecastRelay::LastRetrySeconds);
            m_onAirOnce = false;
        }
    }

private:
    // Returns why the connection ended.
    QString connectAndSend()
    {
        m_report(IcecastRelay::State::Connecting, {});
        AVDictionary *options = nullptr;
        av_dict_set(&options, "content_type", "audio/mpeg", 0);
        av_dict_set(&options, "ice_public", "0", 0);
        if (!m_options.name.isEmpty())
            av_dict_set(&options, "ice_name", m_options.name.toUtf8().constData(), 0);
        if (!m_options.description.isEmpty())
            av_dict_set(&options, "ice_description", m_options.description.toUtf8().constData(), 0);
        const AVIOInterruptCB interrupt{&RelayQueue::interrupt, m_shared.get()};
        AVIOContext *io = nullptr;
        m_shared->armDeadline();
        const int opened = avio_open2(&io, m_options.url.toUtf8().constData(), AVIO_FLAG_WRITE, &interrupt, &options);
        av_dict_free(&options);
        if (opened < 0)
            return ffmpegError(opened);

        qCInfo(lcEncoder).noquote() << (m_failing ? "the relay is on air again at" : "the relay is on air at")
                                    << MaskedRelayUrl(m_options.url);
        m_failing = false;
        m_onAirOnce = true;
        m_report(IcecastRelay::State::OnAir, {});
        m_shared->take(); // what waited while connecting is old now
        QString ended;
        while (ended.isEmpty() && !m_shared->stopped()) {
            const std::deque<StreamPage> frames = m_shared->take();
            if (frames.empty())
                continue;
            m_shared->armDeadline();
            for (const StreamPage &frame : frames)
                avio_write(io, reinterpret_cast<const unsigned char *>(frame.bytes->constData()),
                           int(frame.bytes->size()));
            avio_flush(io);
            if (io->error < 0)
                ended = ffmpegError(io->error);
        }
        m_shared->armDeadline();
        avio_closep(&io);
        return ended.isEmpty() ? QStringLiteral("stopped") : ended;
    }

    std::shared_ptr<RelayQueue> m_shared;
    const IcecastRelay::Options m_options;
    const Report m_report;
    bool m_failing = false;  // within a streak of failures, logged at its first
    bool m_onAirOnce = false; // the last attempt got on air: retry soon
};

} // namespace

IcecastRelay::IcecastRelay(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_shared(std::make_shared<RelayQueue>()),
      m_http(new QNetworkAccessManager(this))
{
    qCInfo(lcEncoder).noquote() << "relaying the live stream to" << MaskedRelayUrl(m_options.url);
    Sender::Report report = [this](State state, const QString &reason) {
        QMetaObject::invokeMethod(
            this,
            [this, state, reason] {
                m_state = state;
                m_reason = reason;
                Q_EMIT stateChanged();
            },
            Qt::QueuedConnection);
    };
    m_sender = std::thread([sender = Sender(m_shared, m_options, std::move(report))]() mutable { sender.run(); });
}

IcecastRelay::~IcecastRelay()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    m_sender.join();
}

std::shared_ptr<RelayInlet> IcecastRelay::inlet() const
{
    return m_shared;
}

void IcecastRelay::setStreamTitle(const QString &title)
{
    const QUrl source(m_options.url);
    if (!source.isValid())
        return;
    QUrl admin;
    admin.setScheme(QStringLiteral("http"));
    admin.setHost(source.host());
    admin.setPort(source.port(8000));
    admin.setPath(QStringLiteral("/admin/metadata"));
    QUrlQuery query;
    // Encoded here: QUrlQuery would take a "&" or "+" in a value as syntax.
    query.addQueryItem(QStringLiteral("mount"), QString::fromLatin1(QUrl::toPercentEncoding(source.path(), "/")));
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("updinfo"));
    query.addQueryItem(QStringLiteral("charset"), QStringLiteral("UTF-8"));
    query.addQueryItem(QStringLiteral("song"), QString::fromLatin1(QUrl::toPercentEncoding(title)));
    admin.setQuery(query);
    QNetworkRequest request(admin);
    request.setRawHeader("Authorization",
                         "Basic " + (source.userName() + QLatin1Char(':') + source.password()).toUtf8().toBase64());
    request.setTransferTimeout(int(std::chrono::milliseconds(IoTimeout).count()));
    QNetworkReply *reply = m_http->get(request);
    connect(reply, &QNetworkReply::finished, reply, [reply, title] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            qCInfo(lcEncoder).noquote() << "the relay's server did not take the stream title" << title << ":"
                                        << reply->errorString();
    });
}

} // namespace korvanet
