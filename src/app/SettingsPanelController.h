#pragma once

#include "app/PasswordKeeper.h"
#include "app/PresetEntry.h"
#include "app/SettingsPanel.h"
#include "tuner/ReceiverModel.h"

#include <QObject>

#include <functional>

namespace korvanet {

class EncoderComponent;
class Settings;
class StatusBoard;
class Ui;
class WebServer;

// What the panel asks of the parts it does not own.
struct SettingsPanelHooks
{
    std::function<void()> terminateConverter;    // a quality was chosen
    std::function<bool()> fullMp3CodecPresent;   // MP3 above 56 Kbps can be encoded
    std::function<void(bool upnp)> remapPorts;   // the mappings go; with `upnp` they are made again
};

// The settings panel of the main window: fills it at start, reacts to the user's
// edits, and applies it (checks, questions, setting.ini, the password, the web
// server). The window shows panel() and calls these; nothing else writes the
// panel's settings. Main thread.
class SettingsPanelController : public QObject
{
    Q_OBJECT
public:
    SettingsPanelController(Settings &settings, Ui &ui, WebServer &web, EncoderComponent &encoder,
                            const StatusBoard &status, SettingsPanelHooks hooks, QObject *parent = nullptr);

    SettingsPanel &panel() { return m_panel; }
    const SettingsPanel &panel() const { return m_panel; }
    PresetEntry &presetEntry() { return m_presetEntry; }
    PasswordKeeper &password() { return m_password; }

    // Start-up, in the order the program runs them.
    // No completed first start (or no stored password): shows the first-start note,
    // with a new password when none is stored; true when this is a first start. What
    // setting.ini already holds is kept.
    bool beginFirstStart(bool headless);
    void fillAudioDevices(const QString &osVersion);
    void chooseReceiverModel();
    void fillQualities();
    void fillPortLists();
    void loadCredentials();
    void loadPowerOptions();
    void loadRecordingFolder();
    void loadPresets();
    void loadConnectionLimit();
    // Starts the web server on the stored port; a port in use is shown.
    void startWebServer();
    // Nobody is there to press "適用": applies the first start's panel at once.
    void applyFirstStartWithoutWindow();
    bool isFirstStart() const { return m_firstStart; }

    // The user's edits.
    void Combo1_Click(const QString &audioDevice);
    void Combo2_Click(ReceiverModel model);
    // A quality choice; an MP3 quality the codec is not set up for asks first
    // (the choice stays shown until the answer, then is kept or reverted).
    void Combo3_Click(const QString &quality);
    void PortChosen(const QString &webPort, const QString &streamingPort);
    void Combo6_Click(const QString &maxConnection);
    // Text typed into an editable list counts as its choice (no Enter needed),
    // without the messages a choice from the list shows.
    void Combo1_Change(const QString &audioDevice);
    void PortTyped(const QString &webPort, const QString &streamingPort);
    void Combo6_Change(const QString &maxConnection);
    void Check1_Click(bool upnp);
    // The power check boxes: refusing sleep is stored at once, the others with the panel.
    void chkDenySleep_Click(bool deny);
    void chkSleep_Click(bool sleep);
    void chkWakeUp_Click(bool wakeUp);
    void txtLoc_Change(const QString &location);
    void UserEdited(const QString &user);
    void CredentialBoxClicked();
    void PasswordEdited(const QString &password);
    // `Command1` "適用"; `done` runs once the apply has finished or was refused
    // (it may ask first: then `done` waits for the answer).
    void Command1_Click(std::function<void()> done = {});
    // `Command4` "OK": applies when needed, then the main window hides.
    void Command4_Click();
    // The recording folder check; true when the folder was accepted and saved.
    bool CheckRecordingFolder();

Q_SIGNALS:
    void showMainWindowRequested();
    void hideMainWindowRequested();

private:
    void writePanelSettings();
    void writePassword();
    void applyCredentials();
    void applyConnectionLimit(bool yes, std::function<void()> done);
    void finishApply(std::function<void()> done);
    void completeFirstStart();
    // The keys with a value in setting.ini, as "[Section] Key".
    QStringList preparedKeys() const;
    // The steps of a quality choice (SettingsPanelQuality.cpp).
    void chooseMp3Quality(bool low);
    void askToAddMp3(bool low);
    void askToExpandMp3();
    void acceptQuality();
    void revertQuality();
    void endQualityChoice();

    Settings &m_settings;
    Ui &m_ui;
    WebServer &m_web;
    EncoderComponent &m_encoder;
    const StatusBoard &m_status;
    SettingsPanelHooks m_hooks;
    SettingsPanel m_panel;
    PresetEntry m_presetEntry;
    PasswordKeeper m_password;
    bool m_firstStart = false;
    bool m_passwordKept = false; // a first start found a password stored before it
};

} // namespace korvanet
