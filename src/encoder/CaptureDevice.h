#pragma once

#include "encoder/AudioDeviceList.h"
#include "encoder/CaptureOpener.h"
#include "encoder/FfmpegTypes.h"

#include <atomic>
#include <functional>
#include <stdexcept>

namespace korvanet {

class CaptureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A live capture input and the decoder of its PCM packets. Opened and read on the
// encoder's worker thread: opening a sound server's source can take a second.
class CaptureDevice
{
public:
    // Asks the device for the profile's rate and channels, so that the resampler has
    // little to do; throws CaptureError when the device cannot be opened.
    CaptureDevice(const CaptureInput &input, int sampleRate, int channels,
                  const std::atomic<bool> &stopRequested);

    // Reads one packet and hands each decoded frame to `onFrame`. Returns 0, or an
    // AVERROR (AVERROR_EXIT when stopping) once the device gives no more audio.
    int readFrames(const std::function<void(const AVFrame *)> &onFrame);

    const AVCodecContext *decoder() const { return m_decoder.get(); }

private:
    static int interruptCallback(void *opaque);

    const std::atomic<bool> &m_stop;
    ff::InputContextPtr m_input;
    ff::CodecContextPtr m_decoder;
    ff::PacketPtr m_packet{av_packet_alloc()};
    ff::FramePtr m_frame{av_frame_alloc()};
    int m_stream = 0;
};

} // namespace korvanet
