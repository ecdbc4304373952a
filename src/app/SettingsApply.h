#pragma once

#include "app/FolderPanel.h"
#include "app/PowerPanel.h"
#include "app/PresetPanel.h"
#include "app/QualityPanel.h"
#include "app/ReceiverPanel.h"
#include "app/ServerPanel.h"
#include "app/SettingsPanel.h"

#include <QObject>

#include <functional>

namespace korvanet {

class EncoderComponent;
class PortMapping;
class Settings;
class StatusBoard;
class Ui;
class WebServer;

// The main window's settings panel: its state, one part per frame (each fills its
// boxes at start and takes the user's edits), and the apply that runs their checks
// and writes in a fixed order (the preset boxes, the ports, setting.ini, the
// connection limit's question, the network, the folder). Also the first start,
// whose end is an apply. Nothing else writes the panel's settings. Main thread.
class SettingsApply : public QObject
{
    Q_OBJECT
public:
    // `procRoot`: where a running MP3 converter is looked for; `fullMp3CodecPresent`:
    // whether MP3 above 56 Kbps can be encoded.
    SettingsApply(Settings &settings, Ui &ui, WebServer &web, const EncoderComponent &encoder,
                  const StatusBoard &status, PortMapping &portMapping, const QString &procRoot,
                  std::function<bool()> fullMp3CodecPresent, QObject *parent = nullptr);

    SettingsPanel &panel() { return m_panel; }
    const SettingsPanel &panel() const { return m_panel; }
    ReceiverPanel &receiver() { return m_receiver; }
    QualityPanel &quality() { return m_quality; }
    ServerPanel &server() { return m_server; }
    PowerPanel &power() { return m_power; }
    FolderPanel &folder() { return m_folder; }
    PresetPanel &presets() { return m_presets; }

    // No completed first start (or no stored password): shows the first-start note,
    // with a new password when none is stored; true when this is a first start. What
    // setting.ini already holds is kept.
    bool beginFirstStart(bool headless);
    // Nobody is there to press "適用": applies the first start's panel at once.
    void applyFirstStartWithoutWindow();
    bool isFirstStart() const { return m_firstStart; }

    // `Command1` "適用"; `done` runs once the apply has finished or was refused
    // (it may ask first: then `done` waits for the answer).
    void Command1_Click(std::function<void()> done = {});
    // `Command4` "OK": applies when needed, then the main window hides.
    void Command4_Click();

Q_SIGNALS:
    void showMainWindowRequested();
    void hideMainWindowRequested();

private:
    void writePanelSettings();
    void applyConnectionLimit(bool yes, std::function<void()> done);
    void finishApply(std::function<void()> done);
    void completeFirstStart();
    // The keys with a value in setting.ini, as "[Section] Key".
    QStringList preparedKeys() const;

    Settings &m_settings;
    Ui &m_ui;
    WebServer &m_web;
    const StatusBoard &m_status;
    SettingsPanel m_panel;
    ReceiverPanel m_receiver;
    QualityPanel m_quality;
    ServerPanel m_server;
    PowerPanel m_power;
    FolderPanel m_folder;
    PresetPanel m_presets;
    bool m_firstStart = false;
    bool m_passwordKept = false; // a first start found a password stored before it
};

} // namespace korvanet
