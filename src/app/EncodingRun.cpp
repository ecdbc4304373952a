/*
 * Runs one encoder session at a time, for listening or recording. CreateEncoderObjects builds the
 * encoder with one source group and audio source, StartEncoding fills them from the settings and
 * starts it, and Command3_Click stops and releases it. A start completes later: each start gets an
 * attempt number, and its queued started or startFailed signal is acted on only while that attempt
 * is still pending. Two timers end an unlistened run: a client-count poll hands off to a grace
 * timer that stops the run only if it still finds no reason to go on.
 */
#include "app/EncodingRun.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MinuteText.h"
#include "base/Ui.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/RecordingNames.h"
#include "settings/RecordedEntry.h"
#include "settings/Settings.h"
#include "tuner/PresetTable.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvanet {
namespace {

const QString NoDevice = QStringLiteral("デバイスがありません。");

} // namespace

EncodingRun::EncodingRun(SettingsStore &settings, const EncoderComponent &component, Ui &ui,
                         const Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_component(component), m_ui(ui), m_clock(clock)
{
    // Defaults are a client poll every 5 s and a 30 s grace before stopping; SetTimerIntervals
    // replaces both.
    m_timClientCount.setInterval(5000);
    m_timCloseEncode.setInterval(30000);
    // A coarse timer may end up to 5% early or late, a second and more on the 35 s
    // from the last listener to the stop; users see that stop and expect it on time.
    m_timClientCount.setTimerType(Qt::PreciseTimer);
    m_timCloseEncode.setTimerType(Qt::PreciseTimer);
    connect(&m_timClientCount, &QTimer::timeout, this, &EncodingRun::onTimClientCount);
    connect(&m_timCloseEncode, &QTimer::timeout, this, &EncodingRun::onTimCloseEncode);
}

EncodingRun::~EncodingRun()
{
    releaseEncoderObjects();
}

void EncodingRun::SetTimerIntervals(int clientCountMs, int closeEncodeMs)
{
    m_timClientCount.setInterval(clientCountMs);
    m_timCloseEncode.setInterval(closeEncodeMs);
}

QString EncodingRun::EncStateText() const
{
    // The text follows the on-air flag, which is set when a start begins, before the device
    // confirms it.
    return m_onAir ? EncoderOnAirText : EncoderIdleText;
}

void EncodingRun::setOnAir(bool onAir)
{
    m_onAir = onAir;
    Q_EMIT encodingStateChanged(onAir);
}

void EncodingRun::SetCommand2Enabled(bool on)
{
    m_command2Enabled = on;
    Q_EMIT buttonsChanged();
}

void EncodingRun::SetCommand3Enabled(bool on)
{
    m_command3Enabled = on;
    Q_EMIT buttonsChanged();
}

void EncodingRun::CreateEncoderObjects()
{
    releaseEncoderObjects();
    m_encoder = m_component.CreateEncoder();
    // The source group and audio source are raw pointers into the encoder's collections;
    // releaseEncoderObjects clears them before the encoder goes.
    m_sourceGroup = &m_encoder->SourceGroupCollection().Add(QStringLiteral("SG_1"));
    m_audioSource = &m_sourceGroup->AddSource(SourceType::Audio);
    m_encoder->setRelay(m_relay, m_relayBitRate, m_relayOgg);
    // The profile collection, display information and output file are the
    // encoder's own members; they are taken where they are used.
    // Queued: the stop releases the encoder that emits the signal.
    connect(m_encoder.get(), &Encoder::failed, this, &EncodingRun::onEncoderFailed,
            Qt::QueuedConnection);
}

void EncodingRun::SetRelay(std::shared_ptr<RelayInlet> inlet, int bitRate, bool ogg)
{
    // The relay is kept for every later encoder, but a running encoder keeps the relay it started
    // with.
    m_relay = std::move(inlet);
    m_relayBitRate = bitRate;
    m_relayOgg = ogg;
    if (m_encoder && !m_encoder->IsRunning())
        m_encoder->setRelay(m_relay, m_relayBitRate, m_relayOgg);
}

void EncodingRun::releaseEncoderObjects()
{
    // With the pending start gone, a late started or startFailed signal finds no matching attempt
    // and is ignored.
    m_pendingStart.reset();
    m_audioSource = nullptr;
    m_sourceGroup = nullptr;
    m_encoder.reset(); // stops a running encoder first
}

void EncodingRun::StartEncoding(bool archive, std::function<void()> then)
{
    if (!m_encoder)
        CreateEncoderObjects();
    m_isEncoding = true;
    m_archiving = archive;
    // Sleep is refused only for an archive run; onStartFailed and Command3_Click allow it again.
    if (archive)
        Q_EMIT refuseSleep();

    QString device = m_settings.audioDevice();
    if (device.isEmpty()) // what the settings panel shows for an unset device
        device = DefaultAudioDeviceName;
    m_audioSource->SetInput(QStringLiteral("Device://") + device, QString(), QString());

    m_currentQuality = m_settings.quality();
    if (m_currentQuality.isEmpty())
        m_currentQuality = DefaultQualityName();
    const QList<EncoderProfile> &profiles = m_encoder->ProfileCollection();
    // The first profile whose name contains the quality text is set; quality "MP3" picks the first
    // name holding "MP3". When none matches, no profile is set here.
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].Name.contains(m_currentQuality)) {
            m_sourceGroup->SetProfile(profiles[i]);
            break;
        }
    }

    const QString station = m_settings.currentStation();
    EncoderDisplayInfo &info = m_encoder->DisplayInfo();
    info.Author = QStringLiteral("Korvanet");
    info.Copyright = QString();
    info.Description = MinuteText(m_clock.now()) + QLatin1Char(' ') + station;
    info.Rating = QString();
    info.Title = QStringLiteral("ラジオ");

    m_encoder->Broadcast().SetPortNumber(BroadcastProtocol::Http,
                                         m_settings.streamingPort().toInt());

    // Kept so a failed archive start can restore the path of the last real recording.
    const QString previousPath = m_recordingPath;
    QString recordedSection;
    if (archive) {
        prepareArchive(info);
        recordedSection = RecordedSectionName(QFileInfo(m_recordingPath).fileName());
    }

    setOnAir(true);
    // Each start gets a new attempt number captured by its handlers, so signals from an earlier
    // attempt are ignored.
    const quint64 attempt = ++m_startAttempts;
    m_pendingStart = PendingStart{attempt, archive, recordedSection, previousPath, std::move(then)};
    // Queued: a failed start releases the encoder that emits the signal.
    connect(m_encoder.get(), &Encoder::started, this, [this, attempt] { onStarted(attempt); },
            Qt::QueuedConnection);
    connect(m_encoder.get(), &Encoder::startFailed, this,
            [this, attempt](const QString &error) { onStartFailed(attempt, error); }, Qt::QueuedConnection);
    m_encoder->Start();
}

void EncodingRun::onStarted(quint64 attempt)
{
    if (!m_pendingStart || m_pendingStart->attempt != attempt)
        return;
    // The pending start is cleared before the callback runs, so a start made from the callback
    // keeps its own pending entry.
    const std::function<void()> then = std::move(m_pendingStart->onStarted);
    m_pendingStart.reset();
    if (then)
        then();
    Q_EMIT startFinished(true);
}

void EncodingRun::onStartFailed(quint64 attempt, const QString &error)
{
    if (!m_pendingStart || m_pendingStart->attempt != attempt)
        return;
    const PendingStart start = *m_pendingStart;
    m_pendingStart.reset();
    qCWarning(lcEncoder).noquote() << "the encoder does not start:" << error
                                   << "; the program stays on standby";
    m_ui.message(Ui::Icon::Critical, NoDevice);
    setOnAir(false);
    releaseEncoderObjects();
    // Nothing was recorded: no record of it and no conversion of it.
    if (start.archive) {
        RecordedEntry::Remove(m_settings.store(), start.recordedSection);
        m_recordingPath = start.previousPath;
    }
    m_isEncoding = false;
    SetCommand3Enabled(false);
    SetCommand2Enabled(true);
    // Sleep is allowed again only where StartEncoding refused it.
    if (start.archive)
        Q_EMIT allowSleep();
    Q_EMIT startFinished(false);
}

void EncodingRun::prepareArchive(EncoderDisplayInfo &info)
{
    QString folder = m_settings.recordingFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString station = m_settings.currentStation();
    // Quality text containing MP3 gives the ".mp3.wma" ending that Command3_Click later looks for
    // to request conversion.
    const QString name = UniqueRecordingName(
        folder, Fdate(m_clock.now()) + QLatin1Char('_') + station
                    + (m_currentQuality.contains(QLatin1String("MP3")) ? QStringLiteral(".mp3.wma")
                                                                       : QStringLiteral(".wma")));
    m_encoder->File().LocalFileName = folder + name;
    m_recordingPath = folder + name;
    // A title "News" with file "a.wma" gives "News:a.wma"; with no title the file name stands
    // alone.
    info.Title = m_recordingTitle.isEmpty() ? name : m_recordingTitle + QLatin1Char(':') + name;

    const QString section = RecordedSectionName(name);
    const std::optional<Preset> preset = presetByKey(station);
    // The station name is looked up only when the station key matches a preset; otherwise it is
    // empty.
    const QString stationName = preset ? m_settings.stationName(preset->index) : QString();
    // The recorded entry is written before the encoder starts, and onStartFailed removes it again.
    RecordedEntry::StartedAt(m_clock.now(), StationWithName(station, stationName), m_recordingTitle)
        .Write(m_settings.store(), section);
    m_encoder->SetArchiving(true);
}

void EncodingRun::Command2_Click()
{
    SetCommand2Enabled(false);
    CreateEncoderObjects();
    // The lamp and the stop button wait for the device: a failed start offers neither.
    StartEncoding(false, [this] {
        Q_EMIT lampOn();
        SetCommand3Enabled(true);
    });
}

void EncodingRun::Command3_Click()
{
    // The stop button is disabled first; the lamp, stop and release happen only while a run is on.
    SetCommand3Enabled(false);
    if (m_isEncoding) {
        Q_EMIT lampOff();
        if (m_encoder)
            m_encoder->Stop();
        releaseEncoderObjects();
        // m_recordingPath holds the last archive run's path, and one containing ".mp3.wma" is
        // handed on for conversion.
        if (m_recordingPath.contains(QLatin1String(".mp3.wma")))
            Q_EMIT mp3RecordingEnded(m_recordingPath);
    }
    // Standby is set and sleep allowed even when nothing was encoding.
    setOnAir(false);
    SetCommand2Enabled(true);
    m_isEncoding = false;
    Q_EMIT allowSleep();
}

void EncodingRun::EnableClientCount()
{
    m_timClientCount.start();
}

int EncodingRun::ClientsCount()
{
    // No encoder counts as 0 listeners, and every count is emitted.
    const int n = m_encoder ? m_encoder->ClientCount() : 0;
    Q_EMIT clientsCounted(n);
    return n;
}

void EncodingRun::onTimClientCount()
{
    // With no listener, no recording and no m_keepRunning, polling stops and the grace timer
    // starts.
    if (ClientsCount() == 0 && !m_recording && !m_keepRunning) {
        m_timClientCount.stop();
        m_timCloseEncode.start();
    }
}

void EncodingRun::onTimCloseEncode()
{
    m_timCloseEncode.stop();
    // The grace timer fires once; if anything still needs the run, polling resumes instead.
    if (ClientsCount() != 0 || m_recording || m_keepRunning) {
        m_timClientCount.start();
        return;
    }
    qCInfo(lcEncoder) << "nobody has listened for" << m_timCloseEncode.interval() / 1000
                      << "seconds; the encoder stops";
    Command3_Click();
}

void EncodingRun::onEncoderFailed(const QString &reason)
{
    qCWarning(lcEncoder).noquote() << "the capture device went away (" << reason
                                   << "); the run is stopped as by the stop button";
    // A lost device ends the run through the same stop path, lamp and sleep included.
    Command3_Click();
}

} // namespace korvanet
