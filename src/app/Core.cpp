/*
 * Builds every subsystem and controller in member order, each constructor taking references to
 * those already made. The body then finishes the parts that need others and wires their signals.
 * Encoding-run signals drive the tuner lamp, the power controller's sleep refusal and the MP3
 * converter. The status board mirrors the encoding state and listener count, and the settings
 * applier's window requests pass on as Core's own signals. Web requests reach WebPages through the
 * dispatcher and stream handler set here, and the remaining methods hand window requests and
 * converter chores to the parts that do them.
 */
#include "app/Core.h"

#include "app/AddressStatus.h"
#include "app/HttpsService.h"
#include "app/Captions.h"
#include "app/EncoderDeck.h"
#include "app/ReservationCalendar.h"
#include "app/Mp3Converter.h"
#include "app/RecordingScheduler.h"
#include "app/SettingsApply.h"
#include "app/StationNames.h"
#include "app/TerminateByCaption.h"
#include "app/ListenStreamRequest.h"
#include "app/WebPages.h"
#include "app/WindowSettings.h"
#include "encoder/EncoderComponent.h"
#include "encoder/Mp3Capability.h"
#include "recording/ReservationFiles.h"
#include "app/EncodingRun.h"
#include "power/PowerController.h"
#include "app/RelayController.h"
#include "network/PortMapping.h"
#include "tuner/Tuner.h"
#include "web/ListenPage.h"
#include "web/Routes.h"
#include "web/WebServer.h"

#include <QDir>
#include <QUrl>

namespace korvanet {

Core::Core(CoreOptions options, Ui &ui, Clock &clock, QObject *parent)
    : WindowRequests(parent),
      m_options(std::move(options)),
      m_ui(ui),
      m_clock(clock),
      m_store(m_options.programFolder,
              [this](const QString &path, const QString &error) {
                  // A settings file that cannot be read is reported to the user with its path and
                  // the system's reason.
                  m_ui.message(Ui::Icon::Exclamation, caption::SettingsUnreadable.arg(path, error));
              }),
      m_encoderComponent(std::make_unique<EncoderComponent>(m_store, m_options.openCapture)),
      m_tuner(std::make_unique<Tuner>(m_store, m_options.sysroot)),
      m_web(std::make_unique<WebServer>(m_store, m_clock)),
      m_reservations(std::make_unique<ReservationFiles>(m_options.programFolder)),
      m_calendar(std::make_unique<ReservationCalendar>(*m_reservations)),
      m_power(std::make_unique<PowerController>(m_settings, *m_calendar, m_clock, m_ui, m_options.sysroot)),
      m_encodingRun(std::make_unique<EncodingRun>(m_store, *m_encoderComponent, m_ui, m_clock)),
      m_deck(std::make_unique<EncoderDeck>(*m_encodingRun, *m_tuner)),
      m_scheduler(std::make_unique<RecordingScheduler>(m_settings, *m_reservations, *m_deck, m_status, m_clock,
                                                       m_power.get())),
      m_stationNames(std::make_unique<StationNames>(m_settings)),
      m_windowSettings(std::make_unique<WindowSettings>(m_settings)),
      m_portMapping(std::make_unique<PortMapping>(m_settings, m_clock))
{
    connect(m_encodingRun.get(), &EncodingRun::lampOn, m_tuner.get(), &Tuner::IndicatorOn);
    connect(m_encodingRun.get(), &EncodingRun::lampOff, m_tuner.get(), &Tuner::IndicatorOff);
    connect(m_encodingRun.get(), &EncodingRun::refuseSleep, m_power.get(), &PowerController::refuseSleepForRecording);
    connect(m_encodingRun.get(), &EncodingRun::allowSleep, m_power.get(), &PowerController::UnhookPowerMessages);
    connect(m_encodingRun.get(), &EncodingRun::mp3RecordingEnded, this, &Core::startConverter);
    m_settingsApply = std::make_unique<SettingsApply>(
        m_settings, m_ui, *m_web, *m_encoderComponent, m_status, *m_portMapping,
        QDir(m_options.sysroot).filePath(QStringLiteral("proc")),
        m_options.fullMp3CodecPresent ? m_options.fullMp3CodecPresent : std::function<bool()>(&FullMp3CodecPresent));
    m_pages = std::make_unique<WebPages>(m_settings, *m_tuner, *m_encodingRun, *m_reservations, m_clock,
                                         *m_stationNames);
    m_relay = std::make_unique<RelayController>(m_settings, *m_encodingRun, *m_tuner);
    // The pages exist before the relay, so the relay is handed to them afterwards.
    m_pages->setRelay(*m_relay);
    // Needs the settings applier's panel, so it must be built after it.
    m_addresses = std::make_unique<AddressStatus>(m_settings, m_settingsApply->panel(), m_status, m_ui, m_clock);
    m_https = std::make_unique<HttpsService>(m_settings, *m_web);
    connect(m_addresses.get(), &AddressStatus::addressFound, m_https.get(), &HttpsService::addAddress);

    // The power controller learns the recording side only once the scheduler exists.
    m_power->setRecordingSide(*m_scheduler);
    // After a wake-up the start minute of a reservation may be now.
    connect(m_power.get(), &PowerController::wokeUp, this, [this] {
        // The scheduler's timer handler is called once directly, and only when its own tick is not
        // running.
        if (!m_scheduler->tickRunning())
            m_scheduler->timRec_Timer();
    });

    m_web->setPageDispatcher(
        [this](const PageRequest &request, const PageAnswer &answer) { m_pages->DispatchPage(request, answer); });
    // Besides the dispatcher, the listen page is registered by name, and sockets of the listen
    // stream go to WebPages' listen stream.
    m_web->addPageName(PageName::Listen);
    m_web->setStreamHandler(StreamName::Listen, [this](const PageRequest &, QTcpSocket *socket) {
        m_pages->listenStream().serve(socket);
    });
    // The encoding state and listener count are copied into the status board as they change.
    connect(m_encodingRun.get(), &EncodingRun::encodingStateChanged, this,
            [this](bool onAir) { m_status.update([onAir](Status &s) { s.encoding = onAir; }); });
    connect(m_encodingRun.get(), &EncodingRun::clientsCounted, this,
            [this](int count) { m_status.update([count](Status &s) { s.connections = count; }); });
    connect(m_settingsApply.get(), &SettingsApply::showMainWindowRequested, this,
            &Core::showMainWindowRequested);
    connect(m_settingsApply.get(), &SettingsApply::hideMainWindowRequested, this,
            &Core::hideMainWindowRequested);
}

Core::~Core() = default;

SettingsPanel &Core::panel()
{
    return m_settingsApply->panel();
}

bool Core::isFirstStart() const
{
    return m_settingsApply->isFirstStart();
}

void Core::openHelp(int context)
{
    // Context 12 opens "topic12.html"; 0 or a negative context opens "index.html", both under the
    // help folder as a file URL.
    const QString page = context > 0 ? QStringLiteral("topic%1.html").arg(context)
                                     : QStringLiteral("index.html");
    m_ui.openUrl(QUrl::fromLocalFile(QDir(m_options.helpFolder).filePath(page)).toString());
}

void Core::openSettings()
{
    // The preset entry is re-read before the main window is asked to show.
    m_settingsApply->presets().entry().ReadPreset();
    Q_EMIT showMainWindowRequested();
}

void Core::cmdTest_Click()
{
    // The address test gets whether the web server runs, and a starter that applies the panel and
    // then calls its continuation.
    m_addresses->cmdTest_Click(m_web->WebServerStarted(), [this](std::function<void()> then) {
        // Applying the panel is what starts the web server.
        m_settingsApply->Command1_Click(std::move(then));
    });
}

MainWindowParts Core::mainWindowParts()
{
    // The windows receive references to the parts, which Core owns for its whole life.
    return {*this, *m_settingsApply, *m_encodingRun, *m_power, *m_addresses, *m_relay, m_status,
            *m_windowSettings, *m_stationNames, m_ui};
}

PlayerWindowParts Core::playerWindowParts()
{
    return {*this, m_settings, *m_tuner, *m_encodingRun, *m_scheduler, *m_settingsApply, *m_power, *m_web,
            m_status, *m_stationNames, *m_windowSettings, m_clock, m_ui};
}

void Core::terminateConverter()
{
    // Looks for the converter among the processes under the sysroot's proc folder.
    TerminateByCaption(Mp3ConverterName, QDir(m_options.sysroot).filePath(QStringLiteral("proc")));
}

void Core::startConverter(const QString &recordingPath)
{
    StartMp3Converter(m_settings, recordingPath, m_options.executableFolder);
}

void Core::convertLeftRecordings()
{
    ConvertLeftRecordings(m_settings, m_options.executableFolder);
}

} // namespace korvanet
