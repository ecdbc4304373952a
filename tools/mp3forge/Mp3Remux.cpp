/*
 * Remuxes MP3 audio out of an ASF container with FFmpeg and checks the result by decoding it.
 * openMp3Stream is the shared starting point: it forces one demuxer and finds the first MP3
 * stream, and each public function begins with it. CopyMp3Frames passes packets from source to
 * output unchanged except for their timestamps, tags the output from the request, and returns the
 * duration it measured from the source. DecodedSeconds decodes the written file fully, so its
 * length can be compared against that figure.
 */
#include "Mp3Remux.h"

#include "encoder/FfmpegTypes.h"

namespace korvanet::forge {
namespace {

using ff::errorText;

// Owns the opened demuxer; stream stays -1 until an MP3 stream is found.
struct Input
{
    ff::InputContextPtr context;
    int stream = -1;
};

// Opens `path` with the one demuxer `format` and finds its MP3 stream.
std::variant<Input, QString> openMp3Stream(const QString &path, const char *format)
{
    AVFormatContext *raw = nullptr;
    const int opened = avformat_open_input(&raw, path.toUtf8().constData(), av_find_input_format(format), nullptr);
    if (opened < 0)
        return QStringLiteral("%1 cannot be read as %2 (%3)").arg(path, QLatin1String(format), errorText(opened));
    // Wrapping the context right away means every later return frees it.
    Input input{ff::InputContextPtr(raw), -1};
    const int found = avformat_find_stream_info(raw, nullptr);
    if (found < 0)
        return QStringLiteral("%1: its streams cannot be read (%2)").arg(path, errorText(found));
    // Only the first MP3 stream is used; any others are ignored.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (raw->streams[i]->codecpar->codec_id == AV_CODEC_ID_MP3) {
            input.stream = int(i);
            return input;
        }
    }
    return QStringLiteral("%1 holds no MP3 audio").arg(path);
}

// The duration the source's header gives, else the span of its packets.
double sourceSeconds(const AVFormatContext &context, const AVStream &stream, int64_t first, int64_t end)
{
    // The container duration is in AV_TIME_BASE units (microseconds), so 183500000 gives 183.5 s.
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0)
        return double(context.duration) / AV_TIME_BASE;
    if (first == AV_NOPTS_VALUE || end <= first)
        return 0;
    // Packet timestamps are in the stream's time base: with 1/1000, first 0 and end 183500 this is
    // 183.5 s. A source with no timestamps at all gives 0.
    return double(end - first) * av_q2d(stream.time_base);
}

void setTags(AVFormatContext &output, const ConversionRequest &request)
{
    // Empty values are skipped, so a request without a date writes no date tag.
    const auto set = [&output](const char *key, const QString &value) {
        if (!value.isEmpty())
            av_dict_set(&output.metadata, key, value.toUtf8().constData(), 0);
    };
    set("title", request.title);
    set("artist", request.station);
    set("TRSN", request.station); // the radio station's own frame
    set("date", request.date);
}

} // namespace

std::optional<QString> CheckMp3Source(const QString &source)
{
    auto opened = openMp3Stream(source, "asf");
    if (auto *error = std::get_if<QString>(&opened))
        return *error;
    return std::nullopt;
}

std::variant<double, QString> CopyMp3Frames(const ConversionRequest &request, const QString &outputPath)
{
    auto opened = openMp3Stream(request.source, "asf");
    if (auto *error = std::get_if<QString>(&opened))
        return *error;
    Input &input = std::get<Input>(opened);
    AVStream &in = *input.context->streams[input.stream];

    AVFormatContext *rawOut = nullptr;
    const QByteArray outName = outputPath.toUtf8();
    if (avformat_alloc_output_context2(&rawOut, nullptr, "mp3", outName.constData()) < 0)
        return QStringLiteral("the MP3 writer is missing from FFmpeg");
    const ff::OutputContextPtr output(rawOut);
    AVStream *out = avformat_new_stream(rawOut, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in.codecpar) < 0)
        return QStringLiteral("cannot set up the MP3 stream for %1").arg(outputPath);
    // A zero tag lets the MP3 muxer choose its own instead of keeping the ASF one.
    out->codecpar->codec_tag = 0;
    // This is only a suggestion: the muxer may change it when the header is written. That is why
    // packets are later rescaled to out->time_base rather than assumed to match.
    out->time_base = in.time_base;
    setTags(*rawOut, request);

    AVIOContext *rawIo = nullptr;
    const int created = avio_open(&rawIo, outName.constData(), AVIO_FLAG_WRITE);
    if (created < 0)
        return QStringLiteral("cannot write %1 (%2)").arg(outputPath, errorText(created));
    ff::AvioFilePtr io(rawIo);
    rawOut->pb = rawIo;
    const int header = avformat_write_header(rawOut, nullptr);
    if (header < 0)
        return QStringLiteral("cannot write the MP3 header of %1 (%2)").arg(outputPath, errorText(header));

    const ff::PacketPtr packet(av_packet_alloc());
    int64_t first = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;
    int read = 0;
    while ((read = av_read_frame(input.context.get(), packet.get())) >= 0) {
        if (packet->stream_index != input.stream) {
            av_packet_unref(packet.get());
            continue;
        }
        // Recorded before rescaling, so first and end stay in the input time base that
        // sourceSeconds expects.
        if (packet->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE)
                first = packet->pts;
            end = packet->pts + packet->duration;
        }
        av_packet_rescale_ts(packet.get(), in.time_base, out->time_base);
        packet->stream_index = 0;
        // The source's byte position means nothing in the output file.
        packet->pos = -1;
        const int written = av_write_frame(rawOut, packet.get());
        // av_write_frame does not take the packet, so it is unreferenced here whether or not the
        // write failed.
        av_packet_unref(packet.get());
        if (written < 0)
            return QStringLiteral("cannot write %1 (%2)").arg(outputPath, errorText(written));
    }
    // The loop stops on any negative result; only end of file counts as success.
    if (read != AVERROR_EOF)
        return QStringLiteral("%1 breaks off (%2)").arg(request.source, errorText(read));
    const int trailer = av_write_trailer(rawOut);
    if (trailer < 0)
        return QStringLiteral("cannot finish %1 (%2)").arg(outputPath, errorText(trailer));
    // Closing the file here flushes it before the caller syncs and renames it. pb is cleared so
    // the context does not keep a closed handle.
    io.reset();
    rawOut->pb = nullptr;
    return sourceSeconds(*input.context, in, first, end);
}

std::variant<double, QString> DecodedSeconds(const QString &mp3)
{
    auto opened = openMp3Stream(mp3, "mp3");
    if (auto *error = std::get_if<QString>(&opened))
        return *error;
    Input &input = std::get<Input>(opened);
    const AVCodecParameters &parameters = *input.context->streams[input.stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    ff::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!codec || !decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return QStringLiteral("no MP3 decoder to check %1 with").arg(mp3);

    const ff::PacketPtr packet(av_packet_alloc());
    const ff::FramePtr frame(av_frame_alloc());
    int64_t samples = 0;
    int sampleRate = 0;
    // Pulls every frame the decoder holds. EAGAIN and end of file are the normal ways to stop and
    // give 0; any other result is returned as the error.
    const auto drain = [&]() -> int {
        int received = 0;
        while ((received = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            samples += frame->nb_samples;
            sampleRate = frame->sample_rate;
            av_frame_unref(frame.get());
        }
        return received == AVERROR(EAGAIN) || received == AVERROR_EOF ? 0 : received;
    };
    int read = 0;
    while ((read = av_read_frame(input.context.get(), packet.get())) >= 0) {
        // Packets of other streams are dropped without being sent.
        const int sent = packet->stream_index == input.stream ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        const int drained = sent < 0 ? sent : drain();
        if (drained < 0)
            return QStringLiteral("%1 does not decode (%2)").arg(mp3, errorText(drained));
    }
    if (read != AVERROR_EOF)
        return QStringLiteral("%1 cannot be read to its end (%2)").arg(mp3, errorText(read));
    // A null packet flushes the decoder so its last buffered frames are counted.
    avcodec_send_packet(decoder.get(), nullptr);
    if (const int drained = drain(); drained < 0)
        return QStringLiteral("%1 does not decode (%2)").arg(mp3, errorText(drained));
    if (samples == 0 || sampleRate <= 0)
        return QStringLiteral("%1 holds no audio").arg(mp3);
    // For example, 44100 Hz and 8092350 samples give 183.5 s.
    return double(samples) / sampleRate;
}

} // namespace korvanet::forge
