#pragma once

#include "encoder/FfmpegTypes.h"
#include "encoder/QualityProfiles.h"

#include <functional>
#include <stdexcept>

namespace korvanet {

class EncoderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Resamples captured frames to the profile's format and encodes them. Opened on
// the main thread by Start, fed on the worker thread afterwards.
class AudioEncoder
{
public:
    using PacketSink = std::function<void(AVPacket *)>;

    // Throws EncoderError when the codec is missing or refuses the profile.
    explicit AudioEncoder(const EncoderProfile &profile);

    // Converts and encodes a captured frame; every finished packet goes to `sink`
    // with its time stamps in codec()->time_base (1 / sample rate).
    void push(const AVFrame *captured, const PacketSink &sink);
    // Encodes what is left in the queue and drains the codec.
    void flush(const PacketSink &sink);

    const AVCodecContext *codec() const { return m_codec.get(); }
    // Bytes of one encoded frame, as far as the codec fixes it.
    int bytesPerFrame() const;

private:
    void ensureResampler(const AVFrame *captured);
    void encodeQueued(bool final, const PacketSink &sink);
    void drain(const PacketSink &sink);

    ff::CodecContextPtr m_codec;
    ff::SwrPtr m_swr;
    ff::AudioFifoPtr m_fifo;
    ff::FramePtr m_frame{av_frame_alloc()};
    ff::PacketPtr m_packet{av_packet_alloc()};
    int m_inRate = 0;
    int m_inFormat = -1;
    int m_inChannels = 0;
    int64_t m_nextPts = 0;
};

} // namespace korvanet
