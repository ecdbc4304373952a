#include "encoder/EncoderImpl.h"

#include "base/Log.h"
#include "encoder/AsfLayout.h"

namespace korvanet {

EncoderImpl::EncoderImpl(const CaptureInput &input, const EncoderProfile &profile,
                         const QMap<QByteArray, QString> &metadata, PageHandler onPage)
    : m_metadata(metadata), m_onPage(std::move(onPage))
{
    m_encoder = std::make_unique<AudioEncoder>(profile);
    const AVCodecContext *codec = m_encoder->codec();
    const int frameSamples = codec->frame_size > 0 ? codec->frame_size : 1152;
    m_packetSize = ChooseAsfPacketSize(m_encoder->bytesPerFrame(),
                                       double(frameSamples) / codec->sample_rate);
    m_live = AsfMuxer::toMemory(codec, m_packetSize, m_metadata,
                                [this](const QByteArray &packet, qint64 timeMs) {
                                    m_onPage({std::make_shared<const QByteArray>(packet), timeMs});
                                });
    m_capture = std::make_unique<CaptureDevice>(input, profile.sampleRate, profile.channels,
                                                m_stopRequested);
}

EncoderImpl::~EncoderImpl()
{
    stop();
}

void EncoderImpl::openArchive(const QString &path)
{
    m_archive = AsfMuxer::toFile(path, m_encoder->codec(), m_packetSize, m_metadata);
}

void EncoderImpl::start(EndHandler onEnd)
{
    m_onEnd = std::move(onEnd);
    m_worker = std::thread([this] { run(); });
}

void EncoderImpl::stop()
{
    m_stopRequested = true;
    if (m_worker.joinable())
        m_worker.join();
    // A start that never ran the worker still completes its archive.
    if (m_archive)
        m_archive->finish();
}

void EncoderImpl::writePacket(AVPacket *packet)
{
    const AVRational timeBase = m_encoder->codec()->time_base;
    m_live->write(packet, timeBase);
    if (m_archive)
        m_archive->write(packet, timeBase);
}

// Worker thread.
void EncoderImpl::run()
{
    QString reason;
    const auto sink = [this](AVPacket *packet) { writePacket(packet); };
    try {
        while (!m_stopRequested) {
            const int ret = m_capture->readFrames(
                [&](const AVFrame *frame) { m_encoder->push(frame, sink); });
            if (ret < 0) {
                if (!m_stopRequested)
                    reason = QStringLiteral("the capture device gives no more audio (%1)")
                                 .arg(ff::errorText(ret));
                break;
            }
        }
        m_encoder->flush(sink);
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    }
    m_live->finish();
    if (m_archive)
        m_archive->finish();
    if (!reason.isEmpty() && m_onEnd)
        m_onEnd(reason);
}

} // namespace korvanet
