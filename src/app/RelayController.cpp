/*
 * Sets up an Icecast relay from the relay settings, feeds the encoding run into it and keeps that
 * run going. `start` builds the relay, hands its inlet to the run, and ties the run's on-air
 * signal to a single-shot timer, so that a run which goes off air is tried again by `startRun`
 * once the timer runs out. `stop` sets a flag that both that signal's handler and `startRun`
 * check. Tuner changes become the stream title, which is sent again when the server comes back on
 * air. The destructor takes the relay away from the run.
 */
#include "app/RelayController.h"

#include "base/Log.h"
#include "encoder/EncoderPresence.h"
#include "app/EncodingRun.h"
#include "encoder/IcecastRelay.h"
#include "tuner/PresetTable.h"
#include "tuner/Tuner.h"
#include "web/ListenPage.h"

namespace korvanet {

RelayController::RelayController(const SettingsReader &settings, EncodingRun &run, const Tuner &tuner,
                                 QObject *parent)
    : QObject(parent), m_settings(settings), m_run(run), m_tuner(tuner)
{
    // Single-shot: each off-air signal arms one timeout, and the next such signal arms it again.
    m_restart.setSingleShot(true);
    m_restart.setInterval(RestartMs);
    connect(&m_restart, &QTimer::timeout, this, &RelayController::startRun);
}

RelayController::~RelayController()
{
    // Undoes what `start` set on the run: it no longer stays on without listeners and gets no
    // relay inlet.
    m_run.keepRunningWithoutListeners(false);
    m_run.SetRelay(nullptr, 128000);
}

void RelayController::start()
{
    const SettingsReader::Relay relay = m_settings.relay();
    // With no URL no relay is made, so `isOn` stays false, `stateText` reports off and no tuner
    // signal is connected.
    if (relay.url.isEmpty())
        return;
    // Only "ogg" and "mp3" are known; any other format, or ogg without an Opus encoder, falls back
    // to MP3 with `ogg` false.
    bool ogg = relay.format == QLatin1String("ogg");
    if (ogg && !OpusEncoderPresent()) {
        qCWarning(lcEncoder) << "the relay's format ogg needs an Opus encoder (libopus), which FFmpeg here lacks; "
                                "the relay sends MP3";
        ogg = false;
    } else if (!ogg && relay.format != QLatin1String("mp3")) {
        qCWarning(lcEncoder).noquote() << "the relay's format" << relay.format << "is unknown; the relay sends MP3";
    }
    m_relay = std::make_unique<IcecastRelay>(IcecastRelay::Options{relay.url, ogg, relay.name, relay.description});
    connect(m_relay.get(), &IcecastRelay::stateChanged, this, [this] {
        // A server that comes back knows no title.
        if (m_relay->state() == IcecastRelay::State::OnAir && !m_title.isEmpty())
            m_relay->setStreamTitle(m_title);
        Q_EMIT stateChanged();
    });
    m_run.SetRelay(m_relay->inlet(), relay.bitRate, ogg);
    m_run.keepRunningWithoutListeners(true);
    // The run's flags are not settled while it signals (a stop says "off" before it
    // clears `IsEncoding`), so the restart decides when its timer runs out.
    connect(&m_run, &EncodingRun::encodingStateChanged, this, [this](bool onAir) {
        // A run that stops arms the timer, and `startRun` looks at the flags only when it fires,
        // by which time they are settled; a run back on air, or a stopped controller, cancels a
        // pending restart.
        if (onAir || m_stopped)
            m_restart.stop();
        else
            m_restart.start();
    });
    connect(&m_tuner, &Tuner::playerStateChanged, this, &RelayController::onStationTuned);
    // The first run is tried at once rather than after `RestartMs`.
    startRun();
}

void RelayController::stop()
{
    // The flag is set first, so an off-air signal that comes in after this neither re-arms the
    // timer nor lets a timeout start a run.
    m_stopped = true;
    m_restart.stop();
    m_run.keepRunningWithoutListeners(false);
}

void RelayController::startRun()
{
    // A disabled `Command2` also counts as a start under way; its end sends the signal that arms
    // the timer again.
    if (m_stopped || m_run.IsEncoding() || !m_run.Command2Enabled())
        return; // running, or starting: its end starts the timer again
    qCInfo(lcEncoder) << "the encoder starts for the relay";
    m_run.Command2_Click();
    m_run.EnableClientCount();
}

void RelayController::onStationTuned()
{
    const QString key = m_settings.currentStation();
    const std::optional<Preset> preset = presetByKey(key);
    // A key with no preset leaves the title as it was.
    if (!preset)
        return;
    const QString frequency = FrequencyText(preset->band, m_settings.presetFrequency(key));
    const QString name = m_settings.stationName(preset->index);
    // With a station name the title is the name, then the key and frequency text in brackets;
    // without a name it is just the key and frequency text.
    const QString title = name.isEmpty() ? key + QLatin1Char(' ') + frequency
                                         : name + QStringLiteral(" (") + key + QLatin1Char(' ') + frequency
                                               + QLatin1Char(')');
    // Repeated player-state signals with no change of station send nothing.
    if (title == m_title)
        return; // the on-air lamp after the tune, say
    m_title = title;
    // `m_relay` is set here, because this slot is connected only after `start` has made the relay.
    m_relay->setStreamTitle(title);
}

QString RelayController::stateText() const
{
    if (!m_relay)
        return QStringLiteral("オフ");
    switch (m_relay->state()) {
    case IcecastRelay::State::Waiting: return QStringLiteral("待機中");
    case IcecastRelay::State::Connecting: return QStringLiteral("接続中");
    case IcecastRelay::State::OnAir: return QStringLiteral("中継中");
    case IcecastRelay::State::Stalled: return QStringLiteral("応答なし");
    case IcecastRelay::State::Retrying: return QStringLiteral("再試行中: ") + m_relay->reason();
    }
    // Reached only for a state outside the cases above: empty text.
    return {};
}

} // namespace korvanet
