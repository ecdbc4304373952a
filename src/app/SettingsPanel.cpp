/*
 * Setters for the apply flags; changed() is emitted only when a value actually differs, so repeats
 * stay silent.
 */
#include "app/SettingsPanel.h"

namespace korvanet {

void SettingsPanel::setApplyEnabled(bool enabled)
{
    if (m_applyEnabled == enabled)
        return;
    m_applyEnabled = enabled;
    Q_EMIT changed();
}

void SettingsPanel::setApplyWaiting(bool waiting)
{
    if (m_applyWaiting == waiting)
        return;
    m_applyWaiting = waiting;
    Q_EMIT changed();
}

} // namespace korvanet
