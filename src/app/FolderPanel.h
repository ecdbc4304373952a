#pragma once

#include <QString>

namespace korvanet {

class Settings;
class SettingsPanel;
class Ui;

// The panel's frame "録音ファイルの保存場所". Main thread.
class FolderPanel
{
public:
    FolderPanel(Settings &settings, SettingsPanel &panel, Ui &ui);

    void loadRecordingFolder();
    void txtLoc_Change(const QString &location);
    // The recording folder check; true when the folder was accepted and saved.
    bool CheckRecordingFolder();

private:
    Settings &m_settings;
    SettingsPanel &m_panel;
    Ui &m_ui;
};

} // namespace korvanet
