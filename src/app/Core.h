#pragma once

#include "app/SettingsPanel.h"
#include "base/Clock.h"
#include "base/Ui.h"
#include "encoder/CaptureOpener.h"
#include "network/GlobalAddressLookup.h"
#include "tuner/PresetEntry.h"
#include "tuner/PresetTable.h"
#include "web/PageDispatcher.h"
#include "settings/SettingsStore.h"

#include <QLockFile>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace korvanet {

class EncoderComponent;
class EncodingRun;
struct EncodingRunHooks;
class Tuner;
class WebServer;

// Where the program finds what it runs on; set from the command line.
struct CoreOptions
{
    QString programFolder;
    QString helpFolder;                        // help pages shipped beside the executable
    QString profileSourceFolder;               // quality profile files shipped beside it
    QString hidRoot = QStringLiteral("/");     // root of /sys and /dev for the receiver
    QString procRoot = QStringLiteral("/proc");
    bool headless = false;
    // The encoder presence test; the libraries' own when empty (tests make it fail).
    std::function<bool()> encoderPresent;
    // Opens the capture device on the encoder's worker; the libraries' own when empty
    // (tests hold the open).
    CaptureOpener openCapture;
};

// What the status frame of the main window shows.
struct Status
{
    bool encoding = false;       // lblEncState: "放送中" / "待機中"
    int connections = 0;         // lblConnection
    bool recording = false;      // lblRecording in red
    QString lanAddress;          // lblLanAddr
    QString wanAddress;          // lblWanAddr
};

// The program's owner object: it holds every subsystem, timer and piece of state
// for the program's whole life, runs the start-up sequence and the shutdown, and
// is what the windows show. Everything here runs on the main thread.
class Core : public QObject
{
    Q_OBJECT
public:
    Core(CoreOptions options, Ui &ui, Clock &clock, QObject *parent = nullptr);
    ~Core() override;

    // Runs the start-up sequence. Returns an exit status when the program must end
    // at once (second instance, missing libraries), nothing when it runs on.
    std::optional<int> start();
    // Ends the program by the path of closing its windows; idempotent.
    void shutdown();

    const CoreOptions &options() const { return m_options; }
    Tuner &tuner() { return *m_tuner; }
    WebServer &webServer() { return *m_web; }
    EncodingRun &encodingRun() { return *m_encodingRun; }
    const EncoderComponent &encoderComponent() const { return *m_encoderComponent; }
    const SettingsStore &settings() const { return m_settings; }
    SettingsPanel &panel() { return m_panel; }
    PresetEntry &presetEntry() { return m_presetEntry; }
    const Status &status() const { return m_status; }
    Ui &ui() { return m_ui; }
    Clock &clock() { return m_clock; }

    bool isFirstStart() const { return m_firstStart; }
    const QString &osVersion() const { return m_osVersion; }
    // Main window position from `Pos_M`, in twips, for a designed position.
    QPoint mainWindowPosition(QPoint designedTwips) const;
    // Written by the main window as it closes.
    void saveMainWindowPosition(QPoint twips);

    // The player window's station display as start-up leaves it.
    const QString &playerFrequencyText() const { return m_playerFrequency; }
    const QString &playerStationName() const { return m_playerStation; }

    void openHelp(int context = 0);

    // The settings panel's handlers: the user's edits land in panel(), these react.
    void Combo1_Click(const QString &audioDevice);
    void Combo2_Click(const QString &modelText);
    void Combo3_Click(const QString &quality);
    void PortChosen(const QString &webPort, const QString &streamingPort);
    void Combo6_Click(const QString &maxConnection);
    // Text typed into an editable list counts as its choice (no Enter needed),
    // without the messages a choice from the list shows.
    void Combo1_Change(const QString &audioDevice);
    void PortTyped(const QString &webPort, const QString &streamingPort);
    void Combo6_Change(const QString &maxConnection);
    void Check1_Click(bool upnp);
    void txtLoc_Change(const QString &location);
    void CredentialBoxClicked();
    void PasswordEdited(const QString &password);
    // `Command1` "適用"; `done` runs once the apply has finished or was refused
    // (it may ask first: then `done` waits for the answer).
    void Command1_Click(std::function<void()> done = {});
    // `Command4` "OK": applies when needed, then the main window hides.
    void Command4_Click();
    // The recording folder check; true when the folder was accepted and saved.
    bool CheckRecordingFolder();

    // `DispatchPage`: the page a request names, or nothing for "Not found".
    std::optional<QString> DispatchPage(const PageRequest &request);

    // `cmdReNew`: looks the internet address up again.
    void cmdReNew_Click();
    // `cmdTest`: opens the LAN address in the browser.
    void cmdTest_Click();
    // Where the address lookups read the machine's addresses (tests replace them).
    void setAddressSources(std::function<QStringList()> interfaceFirstAddresses,
                           std::function<QStringList()> addressTable);

Q_SIGNALS:
    void statusChanged();
    void hideMainWindowRequested();
    void showMainWindowRequested();
    void showPlayerWindowRequested();
    // Station names were written; the player window's preset tooltips follow.
    void stationNamesChanged();
    // Asks the main window to write its position and hide; emitted during shutdown.
    void mainWindowClosing();
    // The event loop should end with this status.
    void finished(int exitStatus);

private:
    // Start-up steps, in the order start() runs them.
    bool checkMediaPlayer();
    bool takeSingleInstanceLock();
    bool checkEncoder();
    void handleFirstStart();
    void copyEncoderProfiles();
    void createReservationFiles();
    void fillAudioDevices();
    void chooseReceiverModel();
    void fillQualities();
    void fillPortLists();
    void loadCredentials();
    void loadPowerOptions();
    void loadRecordingFolder();
    void loadPresets();
    void loadConnectionLimit();
    void armPortMapping();
    void startWebServer();
    void showPlayerStation();
    void showLanAddress();
    void showWanAddress();
    void applyFirstStartWithoutWindow();
    void completeFirstStart();

    void onTimRec();
    void onTimCheckReserve();
    void onTimUPnPDelay();
    void onTimUPnPReWrite();

    void setStatus(const std::function<void(Status &)> &change);
    // Ends an MP3 converter this user left running.
    void terminateConverter();
    void applyConnectionLimit(bool yes, std::function<void()> done);
    void writePassword();
    // Derives the hash of `clear` on a worker and stores it when it comes, unless a
    // newer password came meanwhile; `upgrade`: `clear` was found in setting.ini.
    void hashAndStorePassword(const QString &clear, bool upgrade);
    void onPasswordHashed(quint64 generation, bool upgrade, const QString &hash);
    // Runs `then` once no password hash is on its way (at once when none is).
    void afterPasswordStored(std::function<void()> then);
    void applyCredentials();
    void removePortMappings();
    std::optional<QString> controlPage(const QString &parameters, const QString &host);
    QString buildControlPage(const std::array<QString, PresetCount> &values, const QString &host);
    EncodingRunHooks encodingHooks();
    void onEncodingStateChanged(bool onAir);
    void onClientsCounted(int count);
    void finishApply(std::function<void()> done);
    void writePanelSettings();
    void showWanAddressAgain();

    CoreOptions m_options;
    Ui &m_ui;
    Clock &m_clock;
    SettingsStore m_settings;
    SettingsPanel m_panel;
    PresetEntry m_presetEntry{m_settings, m_panel, m_ui};
    Status m_status;
    std::unique_ptr<QLockFile> m_instanceLock;
    bool m_firstStart = false;
    bool m_passwordSetByHand = false; // a first start found a clear password written by hand
    // The password whose hash is being derived; a newer one supersedes it.
    struct PasswordBeingHashed
    {
        quint64 generation = 0;
        QString clear;
    };
    std::optional<PasswordBeingHashed> m_passwordBeingHashed;
    quint64 m_passwordGenerations = 0;
    std::vector<std::function<void()>> m_afterPasswordStored;
    QString m_credentialsUser;       // the user name the web server holds
    bool m_credentialsClear = false; // it holds the clear password of m_passwordBeingHashed
    bool m_shutDown = false;
    QString m_osVersion;
    QString m_playerFrequency;
    QString m_playerStation;

    std::unique_ptr<EncoderComponent> m_encoderComponent;
    // Declared in dependency order, so each is destroyed before what it uses.
    std::unique_ptr<Tuner> m_tuner;
    std::unique_ptr<WebServer> m_web;
    std::unique_ptr<EncodingRun> m_encodingRun;
    std::unique_ptr<GlobalAddressLookup> m_globalAddress;
    std::function<QStringList()> m_interfaceAddresses;
    std::function<QStringList()> m_addressTable;

    QTimer timRec;
    QTimer timCheckReserve;
    QTimer timUPnPDelay;
    QTimer timUPnPReWrite;
};

} // namespace korvanet
