/*
 * Runs one encode, with the capture on a worker thread. The constructor builds a shared Run
 * holding the main encoder and the in-memory live muxer, and start() hands that Run to a thread.
 * The thread opens the capture device and then the archive, reports through onOpened, and loops
 * reading frames. Each frame goes to the main encoder, whose packets feed the live and archive
 * muxers, and may also feed a second MP3 encode and an Opus relay encode. A mutex-guarded phase
 * settles the race between stop() and a device open still in progress.
 */
#include "encoder/EncoderImpl.h"

#include "base/Log.h"
#include "encoder/AsfLayout.h"

#include <atomic>
#include <mutex>

namespace korvanet {
namespace {

// Wraps each name in double quotes and joins them with ", ". For example {a, b} gives "a", "b",
// and an empty list gives an empty text.
QString quotedNames(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// Decides by codec name alone, so any profile using libmp3lame counts as MP3 whatever its label
// says.
bool isMp3Profile(const EncoderProfile &profile)
{
    return profile.codec == QLatin1String("libmp3lame");
}

} // namespace

// Everything the worker touches. The worker holds it too: a worker left behind by a
// stop during the device's open still has it when the open returns.
class EncoderImpl::Run
{
public:
    Run(const EncoderProfile &profile, const QMap<QByteArray, QString> &metadata, PageHandler onPage);

    // Worker thread.
    void work(const Opening &opening);
    // Main thread: true when the worker was still opening; it then reports nothing
    // more and closes the device itself.
    bool abandonOpen();

    // Set by stop() on the main thread. The capture loop checks it between reads, and the device
    // opener receives it.
    std::atomic<bool> stopRequested{false};
    // Read for every frame, so a change takes effect at the next captured frame.
    std::atomic<bool> mp3Wanted{false};
    int mp3BitRate = 128000; // set before the worker starts
    OpusRelay opusRelay;     // the same
    // Set by the worker as its last step.
    const std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    const QMap<QByteArray, QString> metadata;
    const EncoderProfile profile;
    CaptureInput input;
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<AudioEncoder> encoder;
    std::unique_ptr<AsfMuxer> live;
    std::unique_ptr<AsfMuxer> archive;
    PageHandler onPage;
    OpenedHandler onOpened;
    EndHandler onEnd;
    Mp3Handler onMp3;
    // Computed once in the constructor and shared by the live and archive muxers.
    int packetSize = 0;

private:
    // Leaves Opening only once: either the worker claims Opened or stop() marks it Abandoned, and
    // the later call sees the winner.
    enum class Phase { Opening, Opened, Abandoned };

    QString openDevice(const Opening &opening, OpenFailure &failure);
    QString openArchive(const Opening &opening);
    bool claimOpened();
    void captureUntilStopped();
    void writePacket(AVPacket *packet);
    void encodeMp3(const AVFrame *frame);
    void sendMp3(const AVPacket *packet, int sampleRate);
    void encodeOpus(const AVFrame *frame);

    // Worker thread: the second encode, only while MP3 is wanted and the profile is not MP3.
    std::unique_ptr<AudioEncoder> m_mp3;
    // Worker thread: the relay's Opus encode, while a relay takes Opus.
    std::unique_ptr<AudioEncoder> m_opus;

    std::mutex m_phaseMutex;
    Phase m_phase = Phase::Opening;
};

EncoderImpl::Run::Run(const EncoderProfile &profile, const QMap<QByteArray, QString> &metadata,
                      PageHandler onPage)
    : metadata(metadata), profile(profile), onPage(std::move(onPage))
{
    encoder = std::make_unique<AudioEncoder>(profile);
    const AVCodecContext *codec = encoder->codec();
    // A frame_size of 0 means no fixed frame size, so 1152 samples is assumed for the estimate.
    // For example, at 44100 Hz that is about 0.026 s per frame.
    const int frameSamples = codec->frame_size > 0 ? codec->frame_size : 1152;
    packetSize = ChooseAsfPacketSize(encoder->bytesPerFrame(), double(frameSamples) / codec->sample_rate);
    // Runs on whichever thread writes to the live muxer, the worker during capture. Each ASF
    // packet is wrapped in a shared byte array with its time.
    live = AsfMuxer::toMemory(codec, packetSize, metadata, [this](const QByteArray &packet, qint64 timeMs) {
        this->onPage({std::make_shared<const QByteArray>(packet), timeMs});
    });
}

// Returns true also when the phase was already Abandoned, and false once the worker has claimed
// Opened.
bool EncoderImpl::Run::abandonOpen()
{
    const std::lock_guard lock(m_phaseMutex);
    if (m_phase == Phase::Opening)
        m_phase = Phase::Abandoned;
    return m_phase == Phase::Abandoned;
}

bool EncoderImpl::Run::claimOpened()
{
    const std::lock_guard lock(m_phaseMutex);
    if (m_phase == Phase::Opening)
        m_phase = Phase::Opened;
    return m_phase == Phase::Opened;
}

// Worker thread: the empty text, or why the device cannot be used.
QString EncoderImpl::Run::openDevice(const Opening &opening, OpenFailure &failure)
{
    // Listing and opening cannot be interrupted, so they happen here on the worker, where stop()
    // need not wait for them.
    const QList<CaptureInput> inputs = ListCaptureInputs();
    const auto found = ResolveCaptureInput(opening.deviceName, inputs);
    // Set before the open, so an open that throws reports DeviceNotOpened, while an unresolved
    // name reports NoDevice.
    failure = found ? OpenFailure::DeviceNotOpened : OpenFailure::NoDevice;
    if (!found)
        return QStringLiteral("no capture device \"%1\"; the devices here are %2 (Audio under [Device] "
                              "in setting.ini takes one of them; korvanet --list-devices prints them)")
            .arg(opening.deviceName, quotedNames(CaptureInputNames(inputs)));
    try {
        capture = opening.openCapture(*found, profile.sampleRate, profile.channels, stopRequested);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    // Assigned only on success, so input() keeps its default after a failed open.
    input = *found;
    failure = OpenFailure::None;
    return {};
}

// Worker thread. The archive only once the device is there: a failed start leaves no file.
QString EncoderImpl::Run::openArchive(const Opening &opening)
{
    if (opening.archivePath.isEmpty())
        return {};
    try {
        archive = AsfMuxer::toFile(opening.archivePath, encoder->codec(), packetSize, metadata);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

void EncoderImpl::Run::work(const Opening &opening)
{
    OpenFailure failure = OpenFailure::None;
    QString openError = openDevice(opening, failure);
    // Claimed after the open, whatever its outcome. If stop() got there first, the worker closes
    // any device itself and returns without calling onOpened or onEnd. It also never opens an
    // archive, so no file is left.
    if (!claimOpened()) {
        // Nobody waits for this outcome any more.
        const bool opened = capture != nullptr;
        capture.reset();
        qCInfo(lcEncoder).noquote() << "the encoder was stopped while its capture device"
                                    << opening.deviceName << "opened;"
                                    << (opened ? "the device is closed again" : "its open failed");
        return;
    }
    // The archive is opened only after the device succeeded, so a failed start leaves no file.
    if (openError.isEmpty()) {
        openError = openArchive(opening);
        if (!openError.isEmpty())
            failure = OpenFailure::ArchiveNotOpened;
    }
    // Called at most once, with None and an empty text on success.
    if (onOpened)
        onOpened(failure, openError);
    if (openError.isEmpty())
        captureUntilStopped();
}

void EncoderImpl::Run::sendMp3(const AVPacket *packet, int sampleRate)
{
    if (!onMp3)
        return;
    const auto bytes = std::make_shared<const QByteArray>(reinterpret_cast<const char *>(packet->data), packet->size);
    // Milliseconds from sample-count timestamps: a pts of 88200 at 44100 Hz gives 2000.
    onMp3({bytes, packet->pts * 1000 / sampleRate});
}

void EncoderImpl::Run::encodeMp3(const AVFrame *frame)
{
    // An MP3 profile's own packets are sent from writePacket instead, so no second encode is made.
    if (isMp3Profile(profile))
        return;
    if (!mp3Wanted) {
        // Dropping the encoder means the next time MP3 is wanted starts a fresh one, built with
        // the current mp3BitRate.
        if (m_mp3) // nobody hears the rest
            m_mp3->flush([](AVPacket *) {});
        m_mp3.reset();
        return;
    }
    if (!m_mp3)
        m_mp3 = std::make_unique<AudioEncoder>(browserMp3Profile(mp3BitRate));
    const int rate = m_mp3->codec()->sample_rate;
    m_mp3->push(frame, [this, rate](AVPacket *packet) { sendMp3(packet, rate); });
}

void EncoderImpl::Run::encodeOpus(const AVFrame *frame)
{
    // Without a frame handler there is no Opus encode at all.
    if (!opusRelay.onFrame)
        return;
    if (!m_opus) {
        // Created on the first frame and kept for the run, so the header goes out exactly once,
        // before any Opus packet.
        m_opus = std::make_unique<AudioEncoder>(
            EncoderProfile{QStringLiteral("Opus"), QStringLiteral("libopus"), opusRelay.bitRate, 48000, 2});
        const AVCodecContext *c = m_opus->codec();
        opusRelay.onHeader(QByteArray(reinterpret_cast<const char *>(c->extradata), c->extradata_size));
    }
    m_opus->push(frame, [this](AVPacket *packet) {
        const auto bytes =
            std::make_shared<const QByteArray>(reinterpret_cast<const char *>(packet->data), packet->size);
        // For example, a pts of 960 gives 20 ms.
        opusRelay.onFrame({bytes, packet->pts * 1000 / 48000});
    });
}

void EncoderImpl::Run::writePacket(AVPacket *packet)
{
    const AVRational timeBase = encoder->codec()->time_base;
    // An MP3 profile's own frames serve the browsers as they are.
    if (mp3Wanted && isMp3Profile(profile))
        sendMp3(packet, encoder->codec()->sample_rate);
    live->write(packet, timeBase);
    if (archive)
        archive->write(packet, timeBase);
}

// Worker thread.
void EncoderImpl::Run::captureUntilStopped()
{
    QString reason;
    const auto sink = [this](AVPacket *packet) { writePacket(packet); };
    try {
        while (!stopRequested) {
            // Every captured frame feeds the main encode first, then the optional MP3 and Opus
            // encodes.
            const int ret = capture->readFrames([&](const AVFrame *frame) {
                encoder->push(frame, sink);
                encodeMp3(frame);
                encodeOpus(frame);
            });
            // A negative result ends the loop. It is a reason to report only when no stop was
            // asked for.
            if (ret < 0) {
                if (!stopRequested)
                    reason = QStringLiteral("the capture device gives no more audio (%1)")
                                 .arg(ff::errorText(ret));
                break;
            }
        }
        // The flushes run after either a stop or a device failure, so buffered frames still reach
        // the muxers. An exception skips them, but the muxers are still finished below.
        encoder->flush(sink);
        if (m_mp3)
            m_mp3->flush([this, rate = m_mp3->codec()->sample_rate](AVPacket *packet) { sendMp3(packet, rate); });
        if (m_opus)
            m_opus->flush([](AVPacket *) {}); // the relay's server keeps what it has
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    }
    live->finish();
    if (archive)
        archive->finish();
    // The reason stays empty after a stop, so onEnd is not called then.
    if (!reason.isEmpty() && onEnd)
        onEnd(reason);
}

EncoderImpl::EncoderImpl(const EncoderProfile &profile, const QMap<QByteArray, QString> &metadata,
                         PageHandler onPage, std::shared_ptr<StoppedWorkers> stoppedWorkers)
    : m_run(std::make_shared<Run>(profile, metadata, std::move(onPage))),
      m_stoppedWorkers(std::move(stoppedWorkers))
{
}

EncoderImpl::~EncoderImpl()
{
    // Leaves m_worker unjoinable before it is destroyed; a joinable std::thread would terminate
    // the program in its destructor.
    stop();
}

const QByteArray &EncoderImpl::liveHeader() const
{
    // Available before start(), since the live muxer is made in Run's constructor.
    return m_run->live->liveHeader();
}

int EncoderImpl::packetSize() const
{
    return m_run->packetSize;
}

const CaptureInput &EncoderImpl::input() const
{
    return m_run->input;
}

void EncoderImpl::start(Opening opening, OpenedHandler onOpened, EndHandler onEnd)
{
    m_run->onOpened = std::move(onOpened);
    m_run->onEnd = std::move(onEnd);
    // The thread keeps its own reference to Run, so an abandoned worker outlives EncoderImpl.
    // ended is set on every path out of work().
    m_worker = std::thread([run = m_run, opening = std::move(opening)] {
        run->work(opening);
        run->ended->store(true);
    });
}

EncoderProfile EncoderImpl::browserMp3Profile(int bitRate)
{
    // For example, 128000 gives "MP3 128 kbps, 44.1 kHz, stereo".
    return {QStringLiteral("MP3 %1 kbps, 44.1 kHz, stereo").arg(bitRate / 1000), QStringLiteral("libmp3lame"),
            bitRate, 44100, 2};
}

void EncoderImpl::setOpusRelay(OpusRelay relay)
{
    // A plain assignment that the worker reads, so it belongs before start().
    m_run->opusRelay = std::move(relay);
}

void EncoderImpl::setMp3BitRate(int bitRate)
{
    m_run->mp3BitRate = bitRate;
}

void EncoderImpl::setMp3Handler(Mp3Handler onMp3)
{
    m_run->onMp3 = std::move(onMp3);
}

void EncoderImpl::setMp3Wanted(bool wanted)
{
    // Atomic, so it may be changed while the worker runs.
    m_run->mp3Wanted = wanted;
}

void EncoderImpl::stop()
{
    // Set first so that a joined worker leaves its loop after its current read.
    m_run->stopRequested = true;
    if (m_worker.joinable()) {
        if (m_run->abandonOpen()) {
            qCInfo(lcEncoder) << "the encoder stops without waiting for its capture device, which is "
                                 "still opening; the device is closed when its open returns";
            // Handed over with the ended flag instead of joined; the worker closes the device
            // itself when its open returns.
            m_stoppedWorkers->keep(std::move(m_worker), m_run->ended);
            return;
        }
        m_worker.join();
    }
    // A run stopped before its worker captured still completes its archive.
    if (m_run->archive)
        m_run->archive->finish();
}

} // namespace korvanet
