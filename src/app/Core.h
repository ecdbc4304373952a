#pragma once

#include "app/StatusBoard.h"
#include "app/WindowParts.h"
#include "app/WindowRequests.h"
#include "base/Clock.h"
#include "base/Ui.h"
#include "encoder/CaptureOpener.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QLockFile>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace korvanet {

class ReservationCalendar;

class AddressStatus;
class HttpsService;
class RecordingScheduler;
class ReservationFiles;
class EncoderComponent;
class EncodingRun;
class EncoderDeck;
class PowerController;
class PortMapping;
class RelayController;
class SettingsPanel;
class SettingsApply;
class StationNames;
class Tuner;
class WebPages;
class WebServer;
class WindowSettings;

// Where the program finds what it runs on; set from the command line.
struct CoreOptions
{
    QString programFolder;
    QString executableFolder;                  // where companion programs are looked for first
    QString helpFolder;                        // help pages shipped beside the executable
    QString profileSourceFolder;               // quality profile files shipped beside it
    // The system root: sys/ and dev/ (receiver, RTC) and proc/ below it; tests give fake trees.
    QString sysroot = QStringLiteral("/");
    bool headless = false;
    // The encoder presence test; the libraries' own when empty (tests make it fail).
    std::function<bool()> encoderPresent;
    // Whether MP3 above 56 Kbps can be encoded; the libraries' answer when empty.
    std::function<bool()> fullMp3CodecPresent;
    // Opens the capture device on the encoder's worker; the libraries' own when empty
    // (tests hold the open).
    CaptureOpener openCapture;
    // How long the start-up waits for the sound server's capture device list before
    // it goes on without it.
    std::chrono::milliseconds deviceListPatience{5000};
};

// The program's owner object: it builds the subsystems and the controllers, connects
// them, owns them and its timers for the program's whole life, and runs the start-up
// sequence and the shutdown in their fixed order. The windows get the parts they
// show (mainWindowParts(), playerWindowParts()), never the owner object itself.
// Main thread.
class Core : public WindowRequests
{
    Q_OBJECT
public:
    Core(CoreOptions options, Ui &ui, Clock &clock, QObject *parent = nullptr);
    ~Core() override;

    // Runs the start-up sequence. Returns an exit status when the program must end
    // at once (second instance, missing libraries), nothing when it runs on.
    std::optional<int> start();
    // Ends the program by the path of closing its windows; idempotent.
    void shutdown() override;

    const CoreOptions &options() const { return m_options; }
    const SettingsReader &settings() const { return m_settings; }
    Ui &ui() { return m_ui; }
    Clock &clock() { return m_clock; }

    // The subsystems and controllers.
    Tuner &tuner() { return *m_tuner; }
    WebServer &webServer() { return *m_web; }
    EncodingRun &encodingRun() { return *m_encodingRun; }
    const EncoderComponent &encoderComponent() const { return *m_encoderComponent; }
    SettingsApply &settingsApply() { return *m_settingsApply; }
    SettingsPanel &panel();
    WebPages &pages() { return *m_pages; }
    AddressStatus &addresses() { return *m_addresses; }
    HttpsService &https() { return *m_https; }
    StationNames &stationNames() { return *m_stationNames; }
    WindowSettings &windowSettings() { return *m_windowSettings; }
    ReservationFiles &reservations() { return *m_reservations; }
    RecordingScheduler &scheduler() { return *m_scheduler; }
    PowerController &power() { return *m_power; }
    PortMapping &portMapping() { return *m_portMapping; }
    RelayController &relay() { return *m_relay; }
    StatusBoard &statusBoard() { return m_status; }
    const Status &status() const { return m_status.status(); }

    bool isFirstStart() const;
    const QString &osVersion() const { return m_osVersion; }

    // The player window's station display as start-up leaves it.
    const QString &playerFrequencyText() const override { return m_playerFrequency; }
    const QString &playerStationName() const override { return m_playerStation; }

    void openHelp(int context = 0) override;
    void openSettings() override;
    void cmdTest_Click() override;

    // What each window shows and reaches.
    MainWindowParts mainWindowParts();
    PlayerWindowParts playerWindowParts();

Q_SIGNALS:
    // The event loop should end with this status.
    void finished(int exitStatus);

private:
    // Start-up steps, in the order start() runs them.
    bool checkMediaPlayer();
    bool takeSingleInstanceLock();
    bool checkEncoder();
    void copyEncoderProfiles();
    void createReservationFiles();
    void armPortMapping();
    void showPlayerStation();

    // Ends an MP3 converter this user left running.
    void terminateConverter();
    void startConverter(const QString &recordingPath);
    // Has the MP3 recordings earlier runs left unconverted converted now.
    void convertLeftRecordings();

    CoreOptions m_options;
    Ui &m_ui;
    Clock &m_clock;
    SettingsStore m_store;
    Settings m_settings{m_store};
    StatusBoard m_status;
    std::unique_ptr<QLockFile> m_instanceLock;
    // Another instance runs on the folder: this one writes nothing on any way out.
    bool m_refusedAtStart = false;
    bool m_shutDown = false;
    QString m_osVersion;
    QString m_playerFrequency;
    QString m_playerStation;

    // Declared in dependency order, so each is destroyed before what it uses.
    std::unique_ptr<EncoderComponent> m_encoderComponent;
    std::unique_ptr<Tuner> m_tuner;
    std::unique_ptr<WebServer> m_web;
    std::unique_ptr<ReservationFiles> m_reservations;
    std::unique_ptr<ReservationCalendar> m_calendar;
    std::unique_ptr<PowerController> m_power;
    std::unique_ptr<EncodingRun> m_encodingRun;
    std::unique_ptr<EncoderDeck> m_deck;
    std::unique_ptr<RecordingScheduler> m_scheduler;
    std::unique_ptr<StationNames> m_stationNames;
    std::unique_ptr<WindowSettings> m_windowSettings;
    std::unique_ptr<SettingsApply> m_settingsApply;
    std::unique_ptr<WebPages> m_pages;
    std::unique_ptr<AddressStatus> m_addresses;
    std::unique_ptr<HttpsService> m_https;
    std::unique_ptr<PortMapping> m_portMapping;
    std::unique_ptr<RelayController> m_relay; // after the run it keeps up: goes first
};

} // namespace korvanet
