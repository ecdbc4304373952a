/*
 * Wraps FFmpeg's ASF muxer, writing either to a file opened with avio_open or to a custom
 * AVIOContext whose write callback appends to m_pending. For memory output, everything
 * avformat_write_header produces becomes the patched live header. After that, write() flushes
 * after each packet and hands out whole m_packetSize slices, keeping any remainder for the next
 * call. A file is flushed once per second of media time. Write errors are logged once per muxer
 * and never thrown, and finish() writes the trailer only once.
 */
#include "encoder/AsfMuxer.h"

#include "base/Log.h"

#include "encoder/AsfLayout.h"
#include "encoder/AudioEncoder.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace korvanet {

std::unique_ptr<AsfMuxer> AsfMuxer::toFile(const QString &path, const AVCodecContext *codec,
                                           int packetSize, const QMap<QByteArray, QString> &metadata)
{
    // If opening throws, the unique_ptr frees the half-built muxer.
    std::unique_ptr<AsfMuxer> muxer(new AsfMuxer);
    AVIOContext *io = nullptr;
    const int ret = avio_open(&io, path.toUtf8().constData(), AVIO_FLAG_WRITE);
    if (ret < 0)
        throw EncoderError(QStringLiteral("cannot write %1: %2").arg(path, ff::errorText(ret)).toStdString());
    // Must be set before open(), which picks the output from m_memoryIo or m_fileIo.
    muxer->m_fileIo.reset(io);
    muxer->m_path = path;
    muxer->open(codec, packetSize, metadata);
    return muxer;
}

std::unique_ptr<AsfMuxer> AsfMuxer::toMemory(const AVCodecContext *codec, int packetSize,
                                             const QMap<QByteArray, QString> &metadata,
                                             PacketHandler onPacket)
{
    std::unique_ptr<AsfMuxer> muxer(new AsfMuxer);
    muxer->m_onPacket = std::move(onPacket);
    constexpr int bufferSize = 4096;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    // The opaque pointer is the muxer itself, so writeToMemory can append to its m_pending. Write
    // flag 1 and a null seek callback make this an output-only stream.
    muxer->m_memoryIo.reset(avio_alloc_context(buffer, bufferSize, 1, muxer.get(), nullptr,
                                               &AsfMuxer::writeToMemory, nullptr));
    muxer->m_memoryIo->seekable = 0;
    muxer->open(codec, packetSize, metadata);
    // Pushes the header bytes still in the 4096-byte AVIO buffer into m_pending. Without this,
    // part of the header would be sliced out later as if it were packet data.
    avio_flush(muxer->m_memoryIo.get());
    muxer->m_header = muxer->m_pending;
    muxer->m_pending.clear();
    if (!PatchBroadcastHeader(muxer->m_header))
        throw EncoderError("the ASF muxer wrote an unexpected header");
    return muxer;
}

AsfMuxer::~AsfMuxer()
{
    finish();
}

void AsfMuxer::open(const AVCodecContext *codec, int packetSize,
                    const QMap<QByteArray, QString> &metadata)
{
    m_packetSize = packetSize;
    AVFormatContext *raw = nullptr;
    avformat_alloc_output_context2(&raw, nullptr, "asf", nullptr);
    if (!raw)
        throw EncoderError("no ASF muxer");
    m_ctx.reset(raw);
    m_ctx->pb = m_memoryIo ? m_memoryIo.get() : m_fileIo.get();
    // The file and the stream are live captures: no index of seek points is needed
    // beyond what the muxer writes by itself.
    av_opt_set_int(m_ctx->priv_data, "packet_size", packetSize, 0);
    // Empty values are skipped; values are passed as UTF-8.
    for (auto it = metadata.begin(); it != metadata.end(); ++it)
        if (!it.value().isEmpty())
            av_dict_set(&m_ctx->metadata, it.key().constData(), it.value().toUtf8().constData(), 0);

    AVStream *stream = avformat_new_stream(m_ctx.get(), nullptr);
    avcodec_parameters_from_context(stream->codecpar, codec);
    // write() rescales to stream->time_base as read after the header is written, since the muxer
    // may adjust it there.
    stream->time_base = codec->time_base;
    const int ret = avformat_write_header(m_ctx.get(), nullptr);
    if (ret < 0)
        throw EncoderError("the ASF muxer refused the stream: " + ff::errorText(ret).toStdString());
}

int AsfMuxer::writeToMemory(void *opaque, uint8_t *buf, int size)
{
    // Reporting the whole size as written means FFmpeg never retries a write.
    static_cast<AsfMuxer *>(opaque)->m_pending.append(reinterpret_cast<const char *>(buf), size);
    return size;
}

void AsfMuxer::write(const AVPacket *packet, AVRational timeBase)
{
    if (m_finished)
        return;
    // A clone, so rescaling and the stream index change nothing in the caller's packet.
    ff::PacketPtr copy(av_packet_clone(packet));
    AVStream *stream = m_ctx->streams[0];
    av_packet_rescale_ts(copy.get(), timeBase, stream->time_base);
    copy->stream_index = 0;
    // The end of this packet in milliseconds: pts 2000 plus duration 500 in a 1/1000 time base
    // gives 2500.
    m_lastTimeMs = av_rescale_q(copy->pts + copy->duration, stream->time_base, {1, 1000});
    // A failed frame is only logged; later frames are still tried.
    if (const int ret = av_write_frame(m_ctx.get(), copy.get()); ret < 0)
        reportWriteError("a packet", ret);
    if (m_memoryIo) {
        avio_flush(m_memoryIo.get());
        handOutPackets();
    }
    // A recording reaches the disk every second, not once per I/O buffer (several
    // seconds of a low rate): a crash or a power cut loses at most the last second.
    if (m_fileIo && m_lastTimeMs - m_flushedAtMs >= 1000) {
        avio_flush(m_fileIo.get());
        // Media time, not wall time. After a flush at 1000 ms, a frame ending at 1999 ms waits and
        // one ending at 2000 ms flushes.
        m_flushedAtMs = m_lastTimeMs;
    }
}

// Worker thread. A full disk must not pass silently: one line per muxer says which
// recording is cut short; broadcasting goes on.
void AsfMuxer::reportWriteError(const char *what, int error)
{
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    qCWarning(lcEncoder).noquote() << "cannot write" << what << "of"
                                   << (m_path.isEmpty() ? QStringLiteral("the live stream") : m_path) << ":"
                                   << ff::errorText(error) << "- the recording is incomplete from here on";
}

void AsfMuxer::handOutPackets()
{
    qsizetype offset = 0;
    // Example: with packets of 3200 bytes and 7000 pending, two packets go out, both stamped with
    // the current m_lastTimeMs, and 600 bytes stay pending.
    while (m_pending.size() - offset >= m_packetSize) {
        m_onPacket(m_pending.mid(offset, m_packetSize), m_lastTimeMs);
        offset += m_packetSize;
    }
    m_pending.remove(0, offset);
}

void AsfMuxer::finish()
{
    // Safe to call twice, as the destructor does. It does nothing when no format context was ever
    // made.
    if (m_finished || !m_ctx)
        return;
    m_finished = true;
    if (const int ret = av_write_trailer(m_ctx.get()); ret < 0)
        reportWriteError("the end", ret);
    // A live stream ends with the last whole packet; the rest is the file trailer.
    m_pending.clear();
    // Pushes the trailer's buffered bytes to the file.
    if (m_fileIo)
        avio_flush(m_fileIo.get());
}

} // namespace korvanet
