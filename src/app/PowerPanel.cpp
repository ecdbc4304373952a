/*
 * Keeps the power options of the settings panel between setting.ini and the panel state. Refusing
 * sleep is written at once. Sleeping after and waking for a recording only change the state and
 * enable apply, until writeSettings() stores them.
 */
#include "app/PowerPanel.h"

#include "app/SettingsPanel.h"
#include "settings/Settings.h"

namespace korvanet {

PowerPanel::PowerPanel(Settings &settings, SettingsPanel &panel) : m_settings(settings), m_panel(panel) {}

void PowerPanel::loadPowerOptions()
{
    m_panel.sleep.checked = m_settings.sleepAfterRecording();
    m_panel.wakeUp.checked = m_settings.wakeUpForRecording();
    m_panel.denySleep.checked = m_settings.denySleepWhileRecording();
    // Only denySleep is enabled here; the enabled flags of sleep and wakeUp are left untouched.
    m_panel.denySleep.enabled = true; // GetOSVersion is never "VISTA" here
}

void PowerPanel::chkDenySleep_Click(bool deny)
{
    m_panel.denySleep.checked = deny;
    // Written immediately, so apply is not enabled for this box.
    m_settings.setDenySleepWhileRecording(deny);
    m_panel.notifyChanged();
}

void PowerPanel::chkSleep_Click(bool sleep)
{
    m_panel.sleep.checked = sleep;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void PowerPanel::chkWakeUp_Click(bool wakeUp)
{
    m_panel.wakeUp.checked = wakeUp;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void PowerPanel::writeSettings()
{
    m_settings.setSleepAfterRecording(m_panel.sleep.checked);
    m_settings.setWakeUpForRecording(m_panel.wakeUp.checked);
}

} // namespace korvanet
