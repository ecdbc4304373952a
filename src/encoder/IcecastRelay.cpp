#include "encoder/IcecastRelay.h"

#include "base/Log.h"
#include "encoder/FfmpegLog.h"
#include "encoder/RelayFrameQueue.h"

extern "C" {
#include <libavformat/avformat.h>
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

#include "encoder/FfmpegTypes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace korvanet {

using namespace std::chrono_literals;
using Deadline = std::chrono::steady_clock::time_point;

namespace {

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
    using Clock = std::chrono::steady_clock;

    mutable std::mutex mutex;
    std::condition_variable wake;
    RelayFrameQueue frames;
    std::optional<Clock::time_point> lastArrival; // of the newest frame ever pushed
    bool stopping = false;
    QByteArray header; // the Opus encode's, for Ogg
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
        return self->stopping || Clock::now() > self->deadline ? 1 : 0;
    }
    void armDeadline()
    {
        const std::lock_guard lock(mutex);
        deadline = Clock::now() + IoTimeout;
    }
    // Waits `time` unless stopped first; false when stopped.
    bool pause(std::chrono::seconds time)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, time, [this] { return stopping; });
    }
    void setHeader(const QByteArray &codecHeader) override
    {
        {
            const std::lock_guard lock(mutex);
            header = codecHeader;
        }
        wake.notify_all();
    }
    // The Opus header, after waiting up to a second for it; empty until the encode began.
    // Runs on the relay's sender thread (a worker thread of its own): it waits, which
    // the logic thread never does.
    QByteArray waitForHeader()  // on the sender, a worker thread
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, 1s, [this] { return stopping || !header.isEmpty(); });
        return header;
    }
    // Encoder's worker thread.
    void push(const StreamPage &frame) override
    {
        const Clock::time_point now = Clock::now();
        {
            const std::lock_guard lock(mutex);
            frames.push(frame, now);
            lastArrival = now;
        }
        wake.notify_all();
    }
    // The frames queued so far, after waiting up to a second for some. Sender thread.
    std::deque<StreamPage> take()
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, 1s, [this] { return stopping || !frames.empty(); });
        return frames.takeAll();
    }
    // Audio has come within `IdleSeconds`.
    bool audioFlowing() const
    {
        const std::lock_guard lock(mutex);
        return flowing();
    }
    // Whether audio flows, after waiting up to a second for it. Sender thread (a worker
    // thread of its own), never the logic thread.
    bool waitForAudio()  // on the sender, a worker thread
    {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, 1s, [this] { return stopping || flowing(); }) && flowing();
    }
    qsizetype queuedBytes() const
    {
        const std::lock_guard lock(mutex);
        return frames.bytes();
    }

private:
    bool flowing() const
    {
        return lastArrival && Clock::now() - *lastArrival < std::chrono::seconds(IcecastRelay::IdleSeconds);
    }
};

namespace {

// Opus packets in an Ogg stream written to the server's connection; a new stream,
// header first, for every connection.
class OggOpusWriter
{
public:
    ~OggOpusWriter()
    {
        if (m_context) {
            if (m_headerWritten)
                av_write_trailer(m_context);
            avformat_free_context(m_context); // the connection is the caller's
        }
    }

    // Returns the error, or the empty text.
    QString begin(AVIOContext *io, const QByteArray &opusHead)
    {
        int error = avformat_alloc_output_context2(&m_context, nullptr, "ogg", nullptr);
        if (error < 0)
            return ffmpegError(error);
        m_context->pb = io;
        m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVStream *stream = avformat_new_stream(m_context, nullptr);
        if (!stream)
            return QStringLiteral("no Ogg stream");
        AVCodecParameters *p = stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_OPUS;
        p->sample_rate = 48000;
        av_channel_layout_default(&p->ch_layout, 2);
        p->extradata = static_cast<uint8_t *>(av_mallocz(size_t(opusHead.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(p->extradata, opusHead.constData(), size_t(opusHead.size()));
        p->extradata_size = int(opusHead.size());
        // OpusHead's pre-skip, little-endian at byte 10.
        if (opusHead.size() >= 12)
            p->initial_padding = uchar(opusHead[10]) | (uchar(opusHead[11]) << 8);
        stream->time_base = {1, 48000};
        error = avformat_write_header(m_context, nullptr);
        if (error < 0)
            return ffmpegError(error);
        m_headerWritten = true;
        return {};
    }

    // Returns the error, or the empty text.
    QString write(const StreamPage &frame)
    {
        AVStream *stream = m_context->streams[0];
        ff::PacketPtr packet(av_packet_alloc());
        packet->data = reinterpret_cast<uint8_t *>(const_cast<char *>(frame.bytes->constData()));
        packet->size = int(frame.bytes->size());
        packet->stream_index = 0;
        // Counted here, not taken from the frame: a new encoding run starts its
        // timestamps at 0 again, and the muxer refuses time going back.
        packet->duration = av_rescale_q(20, {1, 1000}, stream->time_base); // libopus' default frame
        packet->pts = packet->dts = m_nextPts;
        m_nextPts += packet->duration;
        const int error = av_write_frame(m_context, packet.get());
        return error < 0 ? ffmpegError(error) : QString();
    }

private:
    AVFormatContext *m_context = nullptr;
    bool m_headerWritten = false;
    int64_t m_nextPts = 0;
};

// The sender thread: wait for audio, connect, send until something fails or the
// audio stops, wait, again.
class Sender
{
public:
    using Report = std::function<void(IcecastRelay::State, const QString &)>;
    using Confirm = std::function<void()>;

    Sender(std::shared_ptr<RelayQueue> shared, IcecastRelay::Options options, Report report, Confirm confirm)
        : m_shared(std::move(shared)), m_options(std::move(options)), m_report(std::move(report)),
          m_confirm(std::move(confirm))
    {
    }

    // The sender thread's loop: a worker thread of its own, so its waits hold up nobody.
    void run()
    {
        const QuietFfmpegLog quiet; // failures are logged here, once per streak
        int retrySeconds = IcecastRelay::FirstRetrySeconds;
        while (waitForAudio()) {  // on the sender, a worker thread
            const std::optional<QString> failure = connectAndSend();
            if (m_shared->stopped())
                break;
            if (!failure) { // the audio stopped
                retrySeconds = IcecastRelay::FirstRetrySeconds;
                continue;
            }
            if (!m_failing)
                qCWarning(lcEncoder).noquote()
                    << QStringLiteral("the relay to %1 failed: %2; retrying every %3 to %4 seconds, logged again "
                                      "once it is back")
                           .arg(MaskedRelayUrl(m_options.url), *failure)
                           .arg(IcecastRelay::FirstRetrySeconds)
                           .arg(IcecastRelay::LastRetrySeconds);
            m_failing = true;
            m_report(IcecastRelay::State::Retrying, *failure);
            if (!m_shared->pause(std::chrono::seconds(retrySeconds)))
                break;
            retrySeconds = m_onAirOnce ? IcecastRelay::FirstRetrySeconds
                                       : std::min(retrySeconds * 2, IcecastRelay::LastRetrySeconds);
            m_onAirOnce = false;
        }
    }

private:
    // False once stopped. Blocks the sender thread (a worker) until audio comes.
    bool waitForAudio()  // on the sender, a worker thread
    {
        if (m_shared->audioFlowing())
            return !m_shared->stopped();
        m_report(IcecastRelay::State::Waiting, {});
        while (!m_shared->waitForAudio()) {  // on the sender, a worker thread
            if (m_shared->stopped())
                return false;
        }
        return !m_shared->stopped();
    }

    // Returns why the connection ended; nothing when the audio stopped.
    std::optional<QString> connectAndSend()
    {
        m_report(IcecastRelay::State::Connecting, {});
        QByteArray opusHead;
        while (m_options.ogg && opusHead.isEmpty()) {
            if (m_shared->stopped())
                return QStringLiteral("stopped");
            // On the sender thread (a worker thread), never the logic thread: the encode
            // on the encoder's worker begins with the run.
            opusHead = m_shared->waitForHeader();  // on the sender, a worker thread
        }
        AVDictionary *options = nullptr;
        av_dict_set(&options, "content_type", m_options.ogg ? "audio/ogg" : "audio/mpeg", 0);
        av_dict_set(&options, "ice_public", "0", 0);
        // The icecast protocol opens its HTTP connection without the interrupt
        // callback, but that connection inherits this time-out: a server that stops
        // reading fails the write rather than holding the thread for good.
        av_dict_set_int(&options, "rw_timeout", std::chrono::microseconds(IoTimeout).count(), 0);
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
        bool audioStopped = false;
        std::optional<OggOpusWriter> ogg;
        if (m_options.ogg) {
            ogg.emplace();
            ended = ogg->begin(io, opusHead);
        }
        auto confirmed = std::chrono::steady_clock::now();
        while (ended.isEmpty() && !m_shared->stopped()) {
            const std::deque<StreamPage> frames = m_shared->take();
            if (frames.empty()) {
                if (m_shared->audioFlowing())
                    continue;
                audioStopped = true;
                break;
            }
            m_shared->armDeadline();
            for (const StreamPage &frame : frames) {
                if (ogg)
                    ended = ogg->write(frame);
                else
                    avio_write(io, reinterpret_cast<const unsigned char *>(frame.bytes->constData()),
                               int(frame.bytes->size()));
                if (!ended.isEmpty())
                    break;
            }
            avio_flush(io);
            if (ended.isEmpty() && io->error < 0)
                ended = ffmpegError(io->error);
            // Once a second is enough for a state that lapses after ten.
            const auto now = std::chrono::steady_clock::now();
            if (ended.isEmpty() && now - confirmed >= 1s) {
                confirmed = now;
                m_confirm();
            }
        }
        m_shared->armDeadline();
        ogg.reset();
        avio_closep(&io);
        if (audioStopped) {
            qCInfo(lcEncoder).noquote() << "no audio has come from the encoder for" << IcecastRelay::IdleSeconds
                                        << "seconds; the relay leaves" << MaskedRelayUrl(m_options.url)
                                        << "and connects again when the audio comes back";
            return std::nullopt;
        }
        return ended.isEmpty() ? QStringLiteral("stopped") : ended;
    }

    std::shared_ptr<RelayQueue> m_shared;
    const IcecastRelay::Options m_options;
    const Report m_report;
    const Confirm m_confirm;
    bool m_failing = false;  // within a streak of failures, logged at its first
    bool m_onAirOnce = false; // the last attempt got on air: retry soon
};

} // namespace

IcecastRelay::IcecastRelay(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_shared(std::make_shared<RelayQueue>()),
      m_http(new QNetworkAccessManager(this))
{
    qCInfo(lcEncoder).noquote() << "relaying the live stream to" << MaskedRelayUrl(m_options.url);
    m_unconfirmed.setSingleShot(true);
    m_unconfirmed.setInterval(ConfirmMs);
    connect(&m_unconfirmed, &QTimer::timeout, this, &IcecastRelay::onUnconfirmed);
    // The sender thread's news, handed to the main thread.
    Sender::Report report = [this](State state, const QString &reason) {
        QMetaObject::invokeMethod(this, [this, state, reason] { setState(state, reason); }, Qt::QueuedConnection);
    };
    Sender::Confirm confirm = [this] {
        QMetaObject::invokeMethod(this, [this] { onConfirmed(); }, Qt::QueuedConnection);
    };
    m_sender = std::thread([sender = Sender(m_shared, m_options, std::move(report), std::move(confirm))]() mutable {
        sender.run();
    });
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

void IcecastRelay::setState(State state, const QString &reason)
{
    // Getting on air is the server's first confirmation.
    if (state == State::OnAir)
        m_unconfirmed.start();
    else
        m_unconfirmed.stop();
    if (state == m_state && reason == m_reason)
        return;
    m_state = state;
    m_reason = reason;
    Q_EMIT stateChanged();
}

void IcecastRelay::onConfirmed()
{
    if (m_state != State::OnAir && m_state != State::Stalled)
        return; // news from before a failure that came since
    m_unconfirmed.start();
    if (m_state == State::Stalled) {
        qCInfo(lcEncoder).noquote() << "the relay's server at" << MaskedRelayUrl(m_options.url)
                                    << "takes audio again";
        setState(State::OnAir, {});
    }
}

void IcecastRelay::onUnconfirmed()
{
    if (m_state != State::OnAir)
        return;
    qCWarning(lcEncoder).noquote() << "the relay's server at" << MaskedRelayUrl(m_options.url) << "has taken no audio for"
                                   << ConfirmMs / 1000 << "seconds; the relay waits for it up to its time-out";
    m_state = State::Stalled;
    Q_EMIT stateChanged();
}

qsizetype IcecastRelay::queuedBytes() const
{
    return m_shared->queuedBytes();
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
