/*
 * Opens a live capture input through libavdevice and decodes its PCM packets into frames. The
 * constructor opens the input with the requested rate and channels, picks its audio stream and
 * opens a matching decoder. readFrames then reads one packet per call and hands each decoded frame
 * to the caller. A shared stop flag, read by libavformat's interrupt callback, lets a blocked open
 * or read give up.
 */
#include "encoder/CaptureDevice.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace korvanet {

int CaptureDevice::interruptCallback(void *opaque)
{
    // A nonzero return tells libavformat to abort the blocking call in progress; the flag is held
    // by reference, so it must outlive this device.
    return static_cast<const CaptureDevice *>(opaque)->m_stop.load() ? 1 : 0;
}

CaptureDevice::CaptureDevice(const CaptureInput &input, int sampleRate, int channels,
                             const std::atomic<bool> &stopRequested)
    : m_stop(stopRequested)
{
    avdevice_register_all();
    const AVInputFormat *format = av_find_input_format(input.format.constData());
    if (!format)
        throw CaptureError("no input format " + input.format.toStdString());

    AVFormatContext *raw = avformat_alloc_context();
    raw->interrupt_callback = {&CaptureDevice::interruptCallback, this};
    ff::Dictionary options;
    options.set("sample_rate", QString::number(sampleRate));
    options.set("channels", QString::number(channels));
    if (input.format == "pulse") {
        // About 40 ms per read: the server's default fragment would add seconds of delay.
        options.set("fragment_size", QString::number(sampleRate * channels * 2 / 25));
        options.set("name", QStringLiteral("Korvanet"));
        options.set("stream_name", QStringLiteral("Encoder"));
    }
    const int opened = avformat_open_input(&raw, input.url.constData(), format, options.address());
    if (opened < 0) // raw is freed by the failed call
        throw CaptureError(QStringLiteral("%1 %2: %3")
                               .arg(QString::fromLatin1(input.format), QString::fromUtf8(input.url),
                                    ff::errorText(opened))
                               .toStdString());
    m_input.reset(raw);

    // Capture inputs describe their stream when they open; probing would read
    // seconds of audio before the first packet.
    m_stream = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_stream < 0)
        throw CaptureError("the capture device gives no audio stream");
    // The decoder is set up from the stream's parameters as the input reported them on open.
    const AVCodecParameters *par = m_input->streams[m_stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw CaptureError("no decoder for the capture format");
    m_decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(m_decoder.get(), par);
    if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
        throw CaptureError("cannot open the capture decoder");
}

std::unique_ptr<CaptureDevice> OpenCaptureDevice(const CaptureInput &input, int sampleRate, int channels,
                                                 const std::atomic<bool> &stopRequested)
{
    return std::make_unique<CaptureDevice>(input, sampleRate, channels, stopRequested);
}

int CaptureDevice::readFrames(const std::function<void(const AVFrame *)> &onFrame)
{
    int ret = av_read_frame(m_input.get(), m_packet.get());
    // No packet yet is treated as success with nothing decoded, so the caller simply reads again.
    if (ret == AVERROR(EAGAIN))
        return 0;
    if (ret < 0)
        return m_stop.load() ? AVERROR_EXIT : ret;
    // Packets of other streams are dropped without decoding; ret still holds the read's 0.
    if (m_packet->stream_index == m_stream)
        ret = avcodec_send_packet(m_decoder.get(), m_packet.get());
    av_packet_unref(m_packet.get());
    if (ret < 0)
        return ret;
    while (avcodec_receive_frame(m_decoder.get(), m_frame.get()) == 0) {
        onFrame(m_frame.get());
        av_frame_unref(m_frame.get());
    }
    return 0;
}

} // namespace korvanet
