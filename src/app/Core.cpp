#include "app/Core.h"

#include "app/Captions.h"
#include "app/StartupDecisions.h"
#include "app/TerminateByCaption.h"
#include "base/Log.h"
#include "encoder/EncoderComponent.h"
#include "encoder/EncodingRun.h"
#include "tuner/Tuner.h"
#include "web/WebServer.h"
#include "network/AdapterInfo.h"

#include <QDir>
#include <QUrl>

namespace korvanet {

Core::Core(CoreOptions options, Ui &ui, Clock &clock, QObject *parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_ui(ui),
      m_clock(clock),
      m_settings(m_options.programFolder,
                 [this](const QString &path, const QString &error) {
                     m_ui.message(Ui::Icon::Exclamation, caption::SettingsUnreadable.arg(path, error));
                 }),
      m_encoderComponent(std::make_unique<EncoderComponent>(m_settings, m_options.openCapture)),
      m_tuner(std::make_unique<Tuner>(m_settings, m_options.hidRoot)),
      m_web(std::make_unique<WebServer>(m_settings, m_clock)),
      m_encodingRun(std::make_unique<EncodingRun>(m_settings, *m_encoderComponent, m_ui, m_clock, encodingHooks())),
      m_globalAddress(std::make_unique<GlobalAddressLookup>(m_settings, m_clock)),
      m_interfaceAddresses([] { return interfaceFirstAddresses(); }),
      m_addressTable([] { return addressTable(); })
{
    const auto setUp = [this](QTimer &timer, const char *name, int interval, auto slot) {
        timer.setObjectName(QLatin1String(name));
        timer.setInterval(interval);
        connect(&timer, &QTimer::timeout, this, slot);
    };
    setUp(timRec, "timRec", 1000, &Core::onTimRec);
    setUp(timCheckReserve, "timCheckReserve", 2000, &Core::onTimCheckReserve);
    setUp(timUPnPDelay, "timUPnPDelay", 10000, &Core::onTimUPnPDelay);
    setUp(timUPnPReWrite, "timUPnPReWrite", 30000, &Core::onTimUPnPReWrite);

    m_web->setPageDispatcher([this](const PageRequest &request) { return DispatchPage(request); });
    connect(m_encodingRun.get(), &EncodingRun::encodingStateChanged, this, &Core::onEncodingStateChanged);
    connect(m_encodingRun.get(), &EncodingRun::clientsCounted, this, &Core::onClientsCounted);
}

EncodingRunHooks Core::encodingHooks()
{
    EncodingRunHooks hooks;
    hooks.IndicatorOn = [this] { m_tuner->IndicatorOn(); };
    hooks.IndicatorOff = [this] { m_tuner->IndicatorOff(); };
    // Sleep refusal and the MP3 converter arrive with the power and recording parts.
    return hooks;
}

void Core::onEncodingStateChanged(bool onAir)
{
    setStatus([onAir](Status &s) { s.encoding = onAir; });
}

void Core::onClientsCounted(int count)
{
    setStatus([count](Status &s) { s.connections = count; });
}

Core::~Core() = default;

QPoint Core::mainWindowPosition(QPoint designedTwips) const
{
    return {positionCoordinate(m_settings.ReadSetting(QStringLiteral("Pos_M"), QStringLiteral("Left")),
                               designedTwips.x()),
            positionCoordinate(m_settings.ReadSetting(QStringLiteral("Pos_M"), QStringLiteral("Top")),
                               designedTwips.y())};
}

void Core::saveMainWindowPosition(QPoint twips)
{
    m_settings.WriteSetting(QStringLiteral("Pos_M"), QStringLiteral("Top"), QString::number(float(twips.y())));
    m_settings.WriteSetting(QStringLiteral("Pos_M"), QStringLiteral("Left"), QString::number(float(twips.x())));
}

void Core::openHelp(int context)
{
    const QString page = context > 0 ? QStringLiteral("topic%1.html").arg(context)
                                     : QStringLiteral("index.html");
    m_ui.openUrl(QUrl::fromLocalFile(QDir(m_options.helpFolder).filePath(page)).toString());
}

void Core::terminateConverter()
{
    TerminateByCaption(QStringLiteral("Mp3Forge"), m_options.procRoot);
}

void Core::setStatus(const std::function<void(Status &)> &change)
{
    change(m_status);
    Q_EMIT statusChanged();
}

// Placeholders of the timers whose subsystems come later; they keep their
// intervals and start-up state so that the order of events stays as it will be.
void Core::onTimRec() {}
void Core::onTimCheckReserve() {}
void Core::onTimUPnPDelay() { timUPnPDelay.stop(); }
void Core::removePortMappings() {}
void Core::onTimUPnPReWrite() {}

} // namespace korvanet
