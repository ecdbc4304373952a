/*
 * Tunes the receiver to a stored preset and switches its on-air indicator. TunePreset checks, in
 * order, the preset key, the receiver model and the stored frequency against the band limits, and
 * stops at the first failure with one warning. Only after all checks pass does it turn the
 * frequency into a tuning word, hand the commands to m_device and update m_player. The model and
 * the frequency are read from m_settings at every call, so a changed setting applies to the next
 * tune.
 */
#include "tuner/Tuner.h"

#include "base/Log.h"
#include "settings/Settings.h"
#include "tuner/RadioCommands.h"
#include "tuner/TuningWords.h"

namespace korvanet {

Tuner::Tuner(const SettingsStore &settings, QString hidRoot, QObject *parent)
    : QObject(parent), m_settings(settings), m_device(settings, std::move(hidRoot))
{
}

Tuner::~Tuner() = default;

void Tuner::TunePreset(const QString &key)
{
    // presetByKey gives the preset's band and index, or nothing when the key is not a preset.
    const std::optional<Preset> preset = presetByKey(key);
    if (!preset) {
        qCWarning(lcTuner).noquote()
            << QStringLiteral("not tuning: \"%1\" is not one of the presets AM1 … AM8, FM1 … FM8")
                   .arg(key);
        return;
    }
    const QString version = m_settings.model();
    const std::optional<ReceiverModel> model = receiverModel(version);
    if (!model) {
        qCWarning(lcTuner).noquote()
            << QStringLiteral("not tuning %1: the receiver model \"%2\" is none of 1, 2 and RM; "
                              "choose the receiver in the settings")
                   .arg(key, version);
        return;
    }
    const QString text = m_settings.presetFrequency(key);
    // Only the numeric prefix counts, so "1134kHz" gives 1134; empty text also gives nothing,
    // which is why the message below tells the two cases apart.
    const std::optional<double> f = parseFrequency(text);
    if (!f) {
        qCWarning(lcTuner).noquote()
            << (text.isEmpty()
                    ? QStringLiteral("not tuning %1: no frequency is stored for it").arg(key)
                    : QStringLiteral("not tuning %1: its frequency \"%2\" is not a number")
                          .arg(key, text));
        return;
    }
    // The limits are inclusive and depend on the model: an FM frequency of 80.0 passes for
    // ReceiverModel::Shark2 (76 to 108) but is refused for ReceiverModel::Shark (83.5 to 108).
    const BandLimits limits = bandLimits(*model, preset->band);
    if (!limits.contains(*f)) {
        qCWarning(lcTuner).noquote()
            << QStringLiteral(
                   "not tuning %1: its frequency %2 is outside %3 to %4 for this receiver")
                   .arg(key, text)
                   .arg(limits.lowest)
                   .arg(limits.highest);
        return;
    }

    // The word is rounded half to even, so a frequency must already be inside the limits for it to
    // fit in 16 bits.
    const quint16 word = tuningWord(*model, preset->band, *f);
    // The Radio Mate's commands go back to back, with no pause between them.
    for (const RadioCommand &command : tuneCommands(*model, preset->band, word))
        m_device.SendRadioCommand(command);

    const bool am = preset->band == Band::AM;
    m_player.PresetSelecting = true;
    m_player.selectedPreset = preset->index;
    m_player.frequencyText = text;
    m_player.litBand = preset->band;
    m_player.unit = am ? QStringLiteral("KHz") : QStringLiteral("MHz");
    m_player.CurrentPresetIndex = qint16(preset->index);
    Q_EMIT playerStateChanged();
    // Reset right after the emit: slots connected directly see true, while anything reading
    // PresetSelecting() later sees false.
    m_player.PresetSelecting = false;
}

void Tuner::clearCurrentPreset()
{
    // -1 stands for no preset in both fields.
    m_player.CurrentPresetIndex = -1;
    m_player.selectedPreset = -1;
}

void Tuner::IndicatorOn()
{
    sendIndicator(true);
}

void Tuner::IndicatorOff()
{
    sendIndicator(false);
}

void Tuner::sendIndicator(bool on)
{
    const QString version = m_settings.model();
    const std::optional<ReceiverModel> model = receiverModel(version);
    if (!model) {
        qCWarning(lcTuner).noquote()
            << QStringLiteral("no on-air indicator command: the receiver model \"%1\" is none of "
                              "1, 2 and RM")
                   .arg(version);
        return;
    }
    // A model with no indicator command gets nothing sent and no log line.
    if (const std::optional<RadioCommand> command = indicatorCommand(*model, on))
        m_device.SendRadioCommand(*command);
}

void Tuner::CloseRadioDevice()
{
    m_device.CloseRadioDevice();
}

} // namespace korvanet
