#pragma once

#include <QPoint>

namespace korvanet {

class Settings;

// What the windows remember between runs: where they stood, whether the player
// was left in the tray, whether it was muted. Positions are in twips. Main thread.
class WindowSettings
{
public:
    explicit WindowSettings(Settings &settings) : m_settings(settings) {}

    QPoint mainWindowPosition(QPoint designedTwips) const;
    void saveMainWindowPosition(QPoint twips);
    QPoint playerPosition(QPoint designedTwips) const;
    void savePlayerPosition(QPoint twips);
    void setPlayerHidden(bool hidden);
    bool muted() const;
    void setMuted(bool muted);

private:
    Settings &m_settings;
};

} // namespace korvanet
