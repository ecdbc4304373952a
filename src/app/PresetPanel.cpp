/*
 * Moves the preset frequencies between setting.ini and the panel's presets array. loadPresets runs
 * InitPresetTable and then fills each preset's slot from its settings key; writeSettings copies
 * every slot back under the same key when the panel is applied.
 */
#include "app/PresetPanel.h"

#include "app/SettingsPanel.h"
#include "settings/Settings.h"
#include "tuner/PresetTable.h"

namespace korvanet {

PresetPanel::PresetPanel(Settings &settings, SettingsPanel &panel, Ui &ui)
    : m_settings(settings), m_panel(panel), m_entry(settings, panel, ui)
{
}

void PresetPanel::loadPresets()
{
    InitPresetTable(m_settings);
    for (const Preset &preset : Presets)
        m_panel.presets[size_t(preset.index)] = m_settings.presetFrequency(QLatin1String(preset.key));
}

void PresetPanel::writeSettings()
{
    for (const Preset &preset : Presets)
        m_settings.setPresetFrequency(QLatin1String(preset.key), m_panel.presets[size_t(preset.index)]);
}

} // namespace korvanet
