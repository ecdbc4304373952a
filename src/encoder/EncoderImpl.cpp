#include "encoder/EncoderImpl.h"

#include "base/Log.h"
#include "encoder/AsfLayout.h"

namespace korvanet {
namespace {

QString quotedNames(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

} // namespace

EncoderImpl::EncoderImpl(const EncoderProfile &profile, const QMap<QByteArray, QString> &metadata,
                         PageHandler onPage)
    : m_metadata(metadata), m_profile(profile), m_onPage(std::move(onPage))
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
}

EncoderImpl::~EncoderImpl()
{
    stop();
}

void EncoderImpl::start(Opening opening, OpenedHandler onOpened, EndHandler onEnd)
{
    m_onOpened = std::move(onOpened);
    m_onEnd = std::move(onEnd);
    m_worker = std::thread([this, opening = std::move(opening)] { run(opening); });
}

void EncoderImpl::stop()
{
    m_stopRequested = true;
    if (m_worker.joinable())
        m_worker.join();
    // A run stopped before its worker captured still completes its archive.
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

// Worker thread: the empty text, or why the run cannot start.
QString EncoderImpl::open(const Opening &opening)
{
    const QList<CaptureInput> inputs = ListCaptureInputs();
    const auto input = ResolveCaptureInput(opening.deviceName, inputs);
    if (!input)
        return QStringLiteral("no capture device \"%1\"; the devices here are %2 (Audio under [Device] "
                              "in setting.ini takes one of them; korvanet --list-devices prints them)")
            .arg(opening.deviceName, quotedNames(CaptureInputNames(inputs)));
    try {
        m_capture = opening.openCapture(*input, m_profile.sampleRate, m_profile.channels, m_stopRequested);
        // The archive only once the device is there: a failed start leaves no file.
        if (!opening.archivePath.isEmpty())
            m_archive = AsfMuxer::toFile(opening.archivePath, m_encoder->codec(), m_packetSize, m_metadata);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    m_input = *input;
    return {};
}

// Worker thread.
void EncoderImpl::run(const Opening &opening)
{
    const QString openError = open(opening);
    if (m_onOpened)
        m_onOpened(openError);
    if (!openError.isEmpty())
        return;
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
