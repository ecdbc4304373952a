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
    const QString settingFile = m_settings.store().pathOf(QStringLiteral("setting.ini"));
    if (marked)
        qCWarning(lcApp).noquote() << "no web password is stored in" << settingFile
                                   << "- this start is handled as a first start and offers a new one";
    m_firstStart = true;
    if (const QString kept = keptValuesLine(preparedKeys(), settingFile); !kept.isEmpty())
        qCInfo(lcApp).noquote() << kept;
    // A stored password was chosen by its owner (--set-password, a hand edit), or shown
    // by a first start before its hash was stored: it stays. Only where none is does the
    // first start make one; none is built in.
    m_passwordKept = !stored.isEmpty();
    m_panel.pass = m_passwordKept ? QString() : randomPassword();
    Q_EMIT showMainWindowRequested();
    // A server's log gets the password and the addresses when the settings are applied,
    // not the desktop's note about a window nobody sees.
    if (headless)
        return true;
    const QString note = m_passwordKept
        ? caption::FirstStart
        : caption::FirstStart + QLatin1Char('\n') + caption::FirstStartPassword.arg(m_panel.pass);
    m_ui.message(Ui::Icon::Information, note, Ui::Help::FirstStart);
    return true;
}

QStringList SettingsPanelController::preparedKeys() const
{
    const ProfileFile &file = m_settings.store().settingFile();
    QStringList keys;
    for (const QString &section : file.sections()) {
        for (const QString &key : file.keys(section))
            if (!file.read(section, key).isEmpty())
                keys << QStringLiteral("[%1] %2").arg(section, key);
    }
    return keys;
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
    // internet until someone chooses to; an administrator who already did is obeyed.
    if (m_settings.upnpActive().isEmpty())
        m_panel.upnp = false;
    const QString folder = m_settings.store().programFolder();
    const QString settingFile = m_settings.store().pathOf(QStringLiteral("setting.ini"));
    // Shown before its hash is stored, so every stored hash has been shown: a first
    // start cut short after storing it keeps it, one cut short before makes a new one.
    if (!m_passwordKept)
        qCInfo(lcApp).noquote() << newPasswordLine(m_panel.user, m_panel.pass, folder, settingFile);
    Command1_Click([this, folder, settingFile] {
        const QString port = m_settings.webPort();
        // A refused apply leaves its button enabled.
        if (m_panel.applyEnabled()) {
            qCWarning(lcApp).noquote() << QStringLiteral("the first start could not save its settings (web port %1); "
                                                         "the next start tries again%2")
                                              .arg(port, m_passwordKept ? QString() : QStringLiteral(" with a new password"));
            return;
        }
        if (m_passwordKept)
            qCInfo(lcApp).noquote() << keptPasswordLine(m_panel.user, folder, settingFile);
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
    // Only a first start that found no password offers the new one of its note.
    m_panel.passwordStored = !stored.isEmpty();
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
