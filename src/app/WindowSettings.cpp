/*
 * Passes each window-memory read and write straight to the shared Settings object, adding no logic
 * of its own; the designed twips given to the position readers go to Settings unchanged, and
 * Settings alone decides what comes back.
 */
#include "app/WindowSettings.h"

#include "settings/Settings.h"

namespace korvanet {

QPoint WindowSettings::mainWindowPosition(QPoint designedTwips) const
{
    return m_settings.mainWindowPosition(designedTwips);
}

void WindowSettings::saveMainWindowPosition(QPoint twips)
{
    m_settings.setMainWindowPosition(twips);
}

QPoint WindowSettings::playerPosition(QPoint designedTwips) const
{
    return m_settings.playerPosition(designedTwips);
}

void WindowSettings::savePlayerPosition(QPoint twips)
{
    m_settings.setPlayerPosition(twips);
}

void WindowSettings::setPlayerHidden(bool hidden)
{
    m_settings.setPlayerHidden(hidden);
}

bool WindowSettings::muted() const
{
    return m_settings.muted();
}

void WindowSettings::setMuted(bool muted)
{
    m_settings.setMuted(muted);
}

} // namespace korvanet
