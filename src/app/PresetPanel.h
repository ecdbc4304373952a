#pragma once

#include "app/PresetEntry.h"

namespace korvanet {

class Settings;
class SettingsPanel;
class Ui;

// The panel's frame "ラジオ周波数のプリセット": the sixteen boxes, their entry
// checks and what the apply stores of them. Main thread.
class PresetPanel
{
public:
    PresetPanel(Settings &settings, SettingsPanel &panel, Ui &ui);

    PresetEntry &entry() { return m_entry; }

    // Start-up: the table in setting.ini made complete, then shown.
    void loadPresets();
    // The apply: the sixteen frequencies to setting.ini.
    void writeSettings();

private:
    Settings &m_settings;
    SettingsPanel &m_panel;
    PresetEntry m_entry;
};

} // namespace korvanet
