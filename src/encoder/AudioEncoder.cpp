/*
 * Converts captured audio frames into a profile's codec format and encodes them into packets. The
 * constructor opens the codec and sizes a sample FIFO. push rebuilds the resampler when the input
 * format changes and converts into the FIFO, and encodeQueued cuts the FIFO into codec-sized
 * frames whose packets drain hands to the sink. flush must come last: it encodes the padded
 * remainder and puts the codec into draining, after which it takes no more frames.
 */
#include "encoder/AudioEncoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>

namespace korvanet {

AudioEncoder::AudioEncoder(const EncoderProfile &profile)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(profile.codec.toUtf8().constData());
    if (!codec)
        throw EncoderError("no encoder " + profile.codec.toStdString());
    m_codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext *c = m_codec.get();
    c->bit_rate = profile.bitRate;
    c->sample_rate = profile.sampleRate;
    av_channel_layout_default(&c->ch_layout, profile.channels);
    // The first sample format the encoder lists is used; FLTP is taken when it lists none.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->time_base = {1, profile.sampleRate};
    // The ASF muxer wants the codec's extradata in the stream header.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0)
        throw EncoderError(QStringLiteral("%1 refuses %2 bps, %3 Hz, %4 channels: %5")
                               .arg(profile.codec)
                               .arg(profile.bitRate)
                               .arg(profile.sampleRate)
                               .arg(profile.channels)
                               .arg(ff::errorText(ret))
                               .toStdString());
    // The FIFO starts with room for at least 4096 samples per channel and grows as writes need it.
    m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, profile.channels, std::max(c->frame_size, 4096)));
}

int AudioEncoder::bytesPerFrame() const
{
    const AVCodecContext *c = m_codec.get();
    if (c->block_align > 0)
        return c->block_align;
    // Codecs that fix block_align report that; otherwise 1152 samples per frame is assumed when
    // frame_size is 0.
    const int samples = c->frame_size > 0 ? c->frame_size : 1152;
    // MP3: a frame may carry one padding byte more than the average.
    return int((int64_t(c->bit_rate) * samples / 8 + c->sample_rate - 1) / c->sample_rate) + 1;
}

void AudioEncoder::ensureResampler(const AVFrame *in)
{
    // The resampler is reused while rate, sample format and channel count stay the same; any
    // change builds a new one, and samples still held in the old one are dropped with it.
    if (m_swr && in->sample_rate == m_inRate && in->format == m_inFormat
        && in->ch_layout.nb_channels == m_inChannels)
        return;
    SwrContext *raw = nullptr;
    const AVCodecContext *c = m_codec.get();
    AVChannelLayout inLayout{};
    // The input layout is built from the channel count alone, in the default channel order for
    // that count.
    av_channel_layout_default(&inLayout, in->ch_layout.nb_channels);
    AVChannelLayout outLayout{};
    av_channel_layout_copy(&outLayout, &c->ch_layout);
    swr_alloc_set_opts2(&raw, &outLayout, c->sample_fmt, c->sample_rate, &inLayout,
                        AVSampleFormat(in->format), in->sample_rate, 0, nullptr);
    m_swr.reset(raw);
    if (!m_swr || swr_init(m_swr.get()) < 0)
        throw EncoderError("cannot convert the captured audio");
    m_inRate = in->sample_rate;
    m_inFormat = in->format;
    m_inChannels = in->ch_layout.nb_channels;
}

void AudioEncoder::push(const AVFrame *captured, const PacketSink &sink)
{
    ensureResampler(captured);
    // An upper bound that includes samples the resampler still holds; swr_convert may return
    // fewer, and only those are queued.
    const int outSamples = swr_get_out_samples(m_swr.get(), captured->nb_samples);
    if (outSamples <= 0)
        return;
    uint8_t **planes = nullptr;
    const int channels = m_codec->ch_layout.nb_channels;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, outSamples,
                                           m_codec->sample_fmt, 0) < 0)
        throw EncoderError("out of memory");
    const int converted = swr_convert(m_swr.get(), planes, outSamples,
                                      const_cast<const uint8_t **>(captured->extended_data),
                                      captured->nb_samples);
    if (converted > 0)
        av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(planes), converted);
    av_freep(&planes[0]);
    av_freep(&planes);
    // A remainder shorter than one frame stays in the FIFO for the next push.
    encodeQueued(false, sink);
}

void AudioEncoder::encodeQueued(bool final, const PacketSink &sink)
{
    AVCodecContext *c = m_codec.get();
    // A codec without a fixed frame size (frame_size 0) is fed 1024 samples at a time.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize
           || (final && av_audio_fifo_size(m_fifo.get()) > 0)) {
        // With 2500 queued samples and frameSize 1024, push encodes two frames and keeps 452;
        // flush later sends those 452 followed by 572 samples of silence.
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        AVFrame *f = m_frame.get();
        av_frame_unref(f);
        // Codecs with a fixed frame size take only whole frames; the last one is padded.
        f->nb_samples = frameSize;
        f->format = c->sample_fmt;
        f->sample_rate = c->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(f, 0) < 0)
            throw EncoderError("out of memory");
        av_samples_set_silence(f->extended_data, 0, frameSize, c->ch_layout.nb_channels, c->sample_fmt);
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(f->extended_data), n);
        f->pts = m_nextPts;
        // Time stamps count samples in the 1 / sample-rate base, so each frame, the padded last
        // one included, advances by a full frameSize.
        m_nextPts += frameSize;
        if (avcodec_send_frame(c, f) < 0)
            throw EncoderError("the encoder refused a frame");
        drain(sink);
    }
}

void AudioEncoder::drain(const PacketSink &sink)
{
    while (avcodec_receive_packet(m_codec.get(), m_packet.get()) == 0) {
        // The packet is unreferenced as soon as the sink returns, so a sink that keeps it must
        // take its own reference.
        sink(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

void AudioEncoder::flush(const PacketSink &sink)
{
    encodeQueued(true, sink);
    // A null frame switches the codec to draining; the following drain returns every packet the
    // codec still holds.
    avcodec_send_frame(m_codec.get(), nullptr);
    drain(sink);
}

} // namespace korvanet
