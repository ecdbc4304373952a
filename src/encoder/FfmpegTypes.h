#pragma once

// Owning wrappers for the FFmpeg types the encoder uses: nothing outside this file
// frees an FFmpeg object by hand.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <QString>

#include <memory>

namespace korvanet::ff {

struct InputContextDeleter
{
    void operator()(AVFormatContext *ctx) const noexcept { avformat_close_input(&ctx); }
};
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

// An output context owns its muxer state only; its AVIOContext has its own owner
// (AvioPtr for memory output, avio_closep for files).
struct OutputContextDeleter
{
    void operator()(AVFormatContext *ctx) const noexcept { avformat_free_context(ctx); }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

struct CodecContextDeleter
{
    void operator()(AVCodecContext *ctx) const noexcept { avcodec_free_context(&ctx); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter
{
    void operator()(AVFrame *frame) const noexcept { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter
{
    void operator()(AVPacket *packet) const noexcept { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct SwrDeleter
{
    void operator()(SwrContext *swr) const noexcept { swr_free(&swr); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// A custom AVIOContext together with the buffer FFmpeg may have reallocated.
struct AvioDeleter
{
    void operator()(AVIOContext *io) const noexcept
    {
        if (!io)
            return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using AvioPtr = std::unique_ptr<AVIOContext, AvioDeleter>;

// A file opened with avio_open.
struct AvioFileDeleter
{
    void operator()(AVIOContext *io) const noexcept { avio_closep(&io); }
};
using AvioFilePtr = std::unique_ptr<AVIOContext, AvioFileDeleter>;

struct AudioFifoDeleter
{
    void operator()(AVAudioFifo *fifo) const noexcept { av_audio_fifo_free(fifo); }
};
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// Options handed to an open call; whatever the call leaves unused is freed here.
class Dictionary
{
public:
    Dictionary() = default;
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
    ~Dictionary() { av_dict_free(&m_dict); }

    void set(const char *key, const QString &value)
    {
        av_dict_set(&m_dict, key, value.toUtf8().constData(), 0);
    }
    AVDictionary **address() { return &m_dict; }

private:
    AVDictionary *m_dict = nullptr;
};

inline QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace korvanet::ff
