#pragma once

namespace korvanet {

class Settings;
class SettingsPanel;

// The panel's frame "タイマー録音時の電源操作": refusing sleep is stored at once,
// sleeping after and waking for a recording with the apply. Main thread.
class PowerPanel
{
public:
    PowerPanel(Settings &settings, SettingsPanel &panel);

    void loadPowerOptions();
    void chkDenySleep_Click(bool deny);
    void chkSleep_Click(bool sleep);
    void chkWakeUp_Click(bool wakeUp);

    // The apply: sleeping after and waking for a recording to setting.ini.
    void writeSettings();

private:
    Settings &m_settings;
    SettingsPanel &m_panel;
};

} // namespace korvanet
