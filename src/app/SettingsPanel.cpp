#include "app/SettingsPanel.h"

namespace korvanet {

void SettingsPanel::setApplyEnabled(bool enabled)
{
    if (m_applyEnabled == enabled)
        return;
    m_applyEnabled = enabled;
    Q_EMIT changed();
}

} // namespace korvanet
