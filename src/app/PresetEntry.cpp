/*
 * Handles the sixteen preset frequency boxes of the settings panel state: loading them, recording
 * edits, range checks and normalising the text. An edit only stores text and enables apply.
 * Leaving a box, or applying, checks the number against the model's range and writes it back
 * normalised. A refused value is replaced by the one in the settings.
 */
#include "app/PresetEntry.h"

#include "app/SettingsPanel.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "settings/Settings.h"
#include "tuner/TuningWords.h"

#include <cmath>

namespace korvanet {
namespace {

bool isFm(int index)
{
    // Indices 0–7 are AM presets, 8–15 FM.
    return index >= 8;
}

double numericPrefix(const QString &text)
{
    // Text with no readable number counts as 0, which fails any range whose lowest value is above
    // 0.
    return parseFrequency(text).value_or(0.0);
}

} // namespace

const QString PresetEntry::OutOfRangeMessage = QStringLiteral("設定可能な周波数の範囲を超えています。");

QString NormalisedPreset(int index, double f)
{
    if (!isFm(index))
        return QString::number(std::trunc(f), 'f', 0);
    // The value is rounded to tenths first: 83.64 → 836 → 83.6. The 'g' format with 15 digits then
    // drops a trailing ".0", so 90.0 gives "90".
    const double tenths = std::round(f * 10.0);
    return QString::number(tenths / 10.0, 'g', 15);
}

PresetEntry::PresetEntry(const SettingsReader &settings, SettingsPanel &panel, Ui &ui)
    : m_settings(settings), m_panel(panel), m_ui(ui)
{
}

void PresetEntry::ReadPreset()
{
    // Text1_Change enables apply for every box, so the earlier state is put back when it was off.
    const bool wasEnabled = m_panel.applyEnabled();
    for (const Preset &preset : Presets)
        Text1_Change(preset.index, m_settings.presetFrequency(QLatin1String(preset.key)));
    // Loading the boxes is no edit.
    if (!wasEnabled)
        m_panel.setApplyEnabled(false);
    m_panel.notifyChanged();
}

void PresetEntry::Text1_Change(int index, const QString &text)
{
    if (index < 0 || index >= PresetCount)
        return;
    m_panel.presets[size_t(index)] = text;
    m_panel.setApplyEnabled(true);
}

void PresetEntry::Text1_LostFocus(int index)
{
    if (index < 0 || index >= PresetCount)
        return;
    if (!accepted(index)) {
        // The stored value comes back only after the message is dismissed.
        m_ui.messageThen(Ui::Icon::Exclamation, OutOfRangeMessage, [this, index] { restore(index); });
        return;
    }
    normalise(index);
}

bool PresetEntry::AcceptAllBoxes()
{
    bool allAccepted = true;
    for (int index = 0; index < PresetCount; ++index) {
        if (accepted(index))
            continue;
        qCInfo(lcTuner).noquote() << "preset" << presetKey(index) << m_panel.presets[size_t(index)]
                                  << "is out of range; the apply stops and the box shows the stored value again";
        restore(index);
        allAccepted = false;
    }
    if (!allAccepted)
        m_ui.message(Ui::Icon::Exclamation, OutOfRangeMessage);
    return allAccepted;
}

bool PresetEntry::accepted(int index) const
{
    const double f = numericPrefix(m_panel.presets[size_t(index)]);
    const std::optional<PresetRange> range = PresetEntryRange(index, m_panel.model);
    // A preset index or model with no range is accepted as typed.
    return !range || (f >= range->lowest && f <= range->highest);
}

void PresetEntry::restore(int index)
{
    // presetKey(index) is the same settings key that ReadPreset loads from.
    m_panel.presets[size_t(index)] = m_settings.presetFrequency(presetKey(index));
    normalise(index);
}

void PresetEntry::normalise(int index)
{
    Text1_Change(index, NormalisedPreset(index, numericPrefix(m_panel.presets[size_t(index)])));
    m_panel.notifyChanged();
}

} // namespace korvanet
