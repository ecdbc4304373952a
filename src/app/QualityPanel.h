#pragma once

#include <QString>

#include <functional>

namespace korvanet {

class Settings;
class SettingsPanel;
class Ui;

// The panel's frame "音質の設定": the quality list and the choice, with its MP3
// codec dialogue. Main thread.
class QualityPanel
{
public:
    // Every choice ends a running MP3 converter, found below `procRoot`;
    // `fullMp3CodecPresent` says whether MP3 above 56 Kbps can be encoded.
    QualityPanel(Settings &settings, SettingsPanel &panel, Ui &ui, QString procRoot,
                 std::function<bool()> fullMp3CodecPresent);

    void fillQualities();
    // A quality choice; an MP3 quality the codec is not set up for asks first
    // (the choice stays shown until the answer, then is kept or reverted).
    void Combo3_Click(const QString &quality);

    // The apply: the quality to setting.ini.
    void writeSettings();

private:
    void chooseMp3Quality(bool low);
    void askToAddMp3(bool low);
    void askToExpandMp3();
    bool fullCodec() const;
    void acceptQuality();
    void revertQuality();
    void endQualityChoice();

    Settings &m_settings;
    SettingsPanel &m_panel;
    Ui &m_ui;
    const QString m_procRoot;
    std::function<bool()> m_fullMp3CodecPresent;
};

} // namespace korvanet
