// The settings panel at start-up: what it shows first, and the first start.
#include "app/Captions.h"
#include "app/FreePorts.h"
#include "app/SettingsPanelController.h"
#include "app/StartupDecisions.h"
#include "app/StatusBoard.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncoderComponent.h"
#include "encoder/QualityProfiles.h"
#include "settings/Settings.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

#include <QRandomGenerator>

namespace korvanet {
namespace {

QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

} // namespace

bool SettingsPanelController::beginFirstStart(bool headless)
{
    const bool marked = m_settings.firstStartCompleted();
    const QString stored = m_settings.storedPassword();
    if (marked && !stored.isEmpty())
        return false;
    if (marked)
        qCWarning(lcApp).noquote() << "no web password is stored in" << m_settings.store().pathOf(QStringLiteral("setting.ini"))
                                   << "- this start is handled as a first start and offers a new one";
    m_firstStart = true;
    // A clear password can only have been written by hand, so its owner knows it. Any
    // other first start makes its own: none is built in, and a hash that an interrupted
    // first start stored was perhaps never shown to anybody.
    m_passwordSetByHand = !stored.isEmpty() && !PasswordHash::isHash(stored);
    m_panel.pass = m_passwordSetByHand ? stored : randomPassword();
    Q_EMIT showMainWindowRequested();
    // A server's log gets the password and the addresses once the settings are stored,
    // not the desktop's note about a window nobody sees.
    if (headless)
        return true;
    const QString note = m_passwordSetByHand
        ? caption::FirstStart
        : caption::FirstStart + QLatin1Char('\n') + caption::FirstStartPassword.arg(m_panel.pass);
    m_ui.message(Ui::Icon::Information, note, Ui::Help::FirstStart);
    return true;
}

void SettingsPanelController::completeFirstStart()
{
    // The marker goes last, after the web port and the password hash: a first start
    // cut short before it is a first start again.
    if (m_firstStart && !m_settings.firstStartCompleted())
        m_settings.markFirstStartCompleted();
}

void SettingsPanelController::applyFirstStartWithoutWindow()
{
    // The panel's defaults are applied at once, but the server is not exposed to the
    // internet until someone chooses to.
    m_panel.upnp = false;
    Command1_Click([this, password = m_panel.pass] {
        const QString port = m_settings.webPort();
        const QString settingFile = m_settings.store().pathOf(QStringLiteral("setting.ini"));
        if (!m_panel.passwordStored) {
            qCWarning(lcApp).noquote() << "the first start could not save its settings (web port" << port
                                       << "); the next start tries again with a new password";
            return;
        }
        // Printed only now that its hash is stored, and before the marker: a start cut
        // short before the marker makes and prints a new one.
        if (m_passwordSetByHand)
            qCInfo(lcApp).noquote() << QStringLiteral("first start without a window: the web pages ask for user \"%1\" "
                                                      "and the password written in %2")
                                           .arg(m_panel.user, settingFile);
        else
            qCInfo(lcApp).noquote()
            << QStringLiteral("first start without a window: the web pages ask for user \"%1\" and password "
                              "\"%2\". This is the only time the password is shown; only its hash is stored. "
                              "To choose another, stop Korvanet, write Pass=<new password> under [Auth] in %3 "
                              "and start it again.")
                   .arg(m_panel.user, password, settingFile);
        const QString lan = m_status.status().lanAddress;
        if (m_web.WebServerStarted())
            qCInfo(lcApp).noquote() << "the control page answers at" << QStringLiteral("http://127.0.0.1:%1/default.asp").arg(port)
                                    << (lan.startsWith(QLatin1String("http")) ? QStringLiteral("and at ") + lan : QString());
        if (m_web.WebServerStarted())
            qCInfo(lcApp).noquote() << "browsers and phones listen at"
                                    << QStringLiteral("http://127.0.0.1:%1/listen.html").arg(port);
    });
}

void SettingsPanelController::fillAudioDevices(const QString &osVersion)
{
    m_panel.audioDevices = m_encoder.AudioDeviceList();
    m_panel.audioDevice = chooseAudioDevice(m_panel.audioDevices, m_settings.audioDevice(), osVersion,
                                            DefaultAudioDeviceName);
}

void SettingsPanelController::chooseReceiverModel()
{
    m_panel.model = chooseModel(m_settings.model(), m_panel.audioDevice);
}

void SettingsPanelController::fillQualities()
{
    m_panel.qualities = QualityList();
    const QString stored = m_settings.quality();
    m_panel.quality = stored.isEmpty() ? DefaultQualityName() : stored;
}

void SettingsPanelController::fillPortLists()
{
    m_panel.freePorts = probeFreePorts();
    const QString web = m_settings.webPort();
    const QString streaming = m_settings.streamingPort();
    m_panel.webPort = !web.isEmpty() ? web : m_panel.freePorts.value(0);
    m_panel.streamingPort = !streaming.isEmpty() ? streaming : m_panel.freePorts.value(1);
}

void SettingsPanelController::loadCredentials()
{
    const QString user = m_settings.user();
    // A clear password left by hand or by an older version is replaced by its hash
    // as soon as that is derived.
    const QString stored = m_settings.storedPassword();
    if (!stored.isEmpty() && !PasswordHash::isHash(stored))
        m_password.store(stored, true);
    m_panel.user = user.isEmpty() ? caption::InitialUser : user;
    // A first start offers the new password of its note; any other start has a stored one.
    m_panel.passwordStored = !m_firstStart;
    if (m_panel.passwordStored)
        m_panel.pass.clear();
    applyCredentials();
}

void SettingsPanelController::loadPowerOptions()
{
    m_panel.sleep.checked = m_settings.sleepAfterRecording();
    m_panel.wakeUp.checked = m_settings.wakeUpForRecording();
    m_panel.denySleep.checked = m_settings.denySleepWhileRecording();
    m_panel.denySleep.enabled = true; // GetOSVersion is never "VISTA" here
}

void SettingsPanelController::loadRecordingFolder()
{
    m_panel.location = m_settings.recordingFolder();
}

void SettingsPanelController::loadPresets()
{
    InitPresetTable(m_settings);
    for (const Preset &preset : Presets)
        m_panel.presets[size_t(preset.index)] = m_settings.presetFrequency(QLatin1String(preset.key));
}

void SettingsPanelController::loadConnectionLimit()
{
    m_panel.maxConnection = m_settings.store().RegReadString(SettingsStore::ClassesRoot,
                                                             EncoderComponent::MaxClientConnectionsKey, QString());
}

void SettingsPanelController::startWebServer()
{
    if (m_settings.webPort().isEmpty()) {
        qCInfo(lcApp) << "no web port is set yet; the web server waits for the settings to be applied";
        return;
    }
    if (!m_web.InitWebServer())
        m_ui.message(Ui::Icon::Exclamation, WebServer::portInUseMessage());
}

} // namespace korvanet
