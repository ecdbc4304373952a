// The settings panel's change handlers, the apply procedure and the recording
// folder check.
#include "app/SettingsPanelController.h"

#include "app/Captions.h"
#include "app/StatusBoard.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "encoder/EncoderComponent.h"
#include "recording/DigDir.h"
#include "settings/Settings.h"
#include "web/WebServer.h"

#include <QDir>
#include <QTemporaryFile>

namespace korvanet {
namespace {

// Shown by PortChosen and by Command1_Click whenever the web and streaming ports are equal.
const QString SamePortMessage = QStringLiteral("ウェブサーバーとストリーミングに同じポート番号は指定できません");
const QString UnwritableFolderMessage = QStringLiteral(
    "録音ファイルの保存場所として指定したフォルダには書き込みができません。変更してください");
// Shown by Combo1_Click each time a device whose name contains "ZL" is chosen from the list.
const QString RadioMateHint = QStringLiteral(
    "Radio Mateをお使いの場合に、このデバイスを選択した状態で選局ボタンを押しても'Encode'のランプが点灯しない場合は、"
    "Default_Audio_Device を選択してみてください。\n"
    "Default_Audio_Device を選択したときに、'Encode'のランプが点灯しても音が出ない場合は、"
    "Windowsの既定の録音デバイスをZL AM/FM Radio Device に変更してください。\n"
    "詳しくはヘルプを参照してください。");
// Asked by Command1_Click when the connection limit parses to more than 1; no forces the limit to
// 1.
const QString ConnectionLimitQuestion = QStringLiteral(
    "同時接続数が 1 以上に設定されています。(Windows Media エンコーダの初期値は 5 です）\n"
    "ご家庭のLAN内だけでのご利用の場合を除き、著作権保護のためには同時接続数を 1 に設定することを推奨します。\n"
    "このまま続行するには'はい'を、修正するには'いいえ'をクリックしてください。");

} // namespace

// m_panel is declared before m_presetEntry, so the panel already exists when PresetEntry is given
// a reference to it.
SettingsPanelController::SettingsPanelController(Settings &settings, Ui &ui, WebServer &web,
                                                 EncoderComponent &encoder, const StatusBoard &status,
                                                 SettingsPanelHooks hooks, QObject *parent)
    : QObject(parent), m_settings(settings), m_ui(ui), m_web(web), m_encoder(encoder), m_status(status),
      m_hooks(std::move(hooks)), m_presetEntry(settings, m_panel, ui), m_password(settings, web)
{
}

// A choice from the list stores the device, enables apply and refreshes the views; Combo1_Change
// only stores and enables apply.
void SettingsPanelController::Combo1_Click(const QString &audioDevice)
{
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
    if (audioDevice.contains(QLatin1String("ZL")))
        m_ui.message(Ui::Icon::Information, RadioMateHint, Ui::Help::FirstStart);
    m_panel.notifyChanged();
}

// The model reaches the settings only at the next apply, through versionOf in writePanelSettings.
void SettingsPanelController::Combo2_Click(ReceiverModel model)
{
    m_panel.model = model;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

// Equal ports are reported but do not enable apply; Command1_Click replaces them if they are still
// equal when applied.
void SettingsPanelController::PortChosen(const QString &webPort, const QString &streamingPort)
{
    m_panel.webPort = webPort;
    m_panel.streamingPort = streamingPort;
    if (webPort == streamingPort)
        m_ui.message(Ui::Icon::Exclamation, SamePortMessage);
    else
        m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void SettingsPanelController::Combo6_Click(const QString &maxConnection)
{
    m_panel.maxConnection = maxConnection;
    m_panel.setApplyEnabled(true);
}

void SettingsPanelController::Combo1_Change(const QString &audioDevice)
{
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
}

// A typed pair with different ports enables apply silently; equal ones leave it as it was.
void SettingsPanelController::PortTyped(const QString &webPort, const QString &streamingPort)
{
    m_panel.webPort = webPort;
    m_panel.streamingPort = streamingPort;
    // Equal ports are refused when chosen and when applied, not at every keystroke.
    if (webPort != streamingPort)
        m_panel.setApplyEnabled(true);
}

void SettingsPanelController::Combo6_Change(const QString &maxConnection)
{
    Combo6_Click(maxConnection);
}

void SettingsPanelController::Check1_Click(bool upnp)
{
    m_panel.upnp = upnp;
    m_panel.setApplyEnabled(true);
}

// Unlike the other power boxes, refusing sleep is written to the settings at once and does not
// enable apply.
void SettingsPanelController::chkDenySleep_Click(bool deny)
{
    m_panel.denySleep.checked = deny;
    m_settings.setDenySleepWhileRecording(deny);
    m_panel.notifyChanged();
}

void SettingsPanelController::chkSleep_Click(bool sleep)
{
    m_panel.sleep.checked = sleep;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void SettingsPanelController::chkWakeUp_Click(bool wakeUp)
{
    m_panel.wakeUp.checked = wakeUp;
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void SettingsPanelController::txtLoc_Change(const QString &location)
{
    m_panel.location = location;
    m_panel.setApplyEnabled(true);
}

// Stored without enabling apply; CredentialBoxClicked does that.
void SettingsPanelController::UserEdited(const QString &user)
{
    m_panel.user = user;
}

void SettingsPanelController::CredentialBoxClicked()
{
    m_panel.setApplyEnabled(true);
}

// Clearing passwordStored makes writePassword hash this text at the next apply.
void SettingsPanelController::PasswordEdited(const QString &password)
{
    m_panel.pass = password;
    m_panel.passwordStored = false;
}

// Refusals (a pending question, a preset box, equal ports) each call `done` and keep the apply
// state, so a caller such as applyFirstStartWithoutWindow sees apply still enabled.
void SettingsPanelController::Command1_Click(std::function<void()> done)
{
    // Takes `done` by reference; it is used only on paths that return before `done` is moved into
    // the question's callback.
    const auto refused = [&done] {
        if (done)
            done();
    };
    if (m_panel.applyWaiting()) {
        // Its button is disabled meanwhile; only a caller of our own gets here.
        qCInfo(lcApp) << "an apply waits for the answer to its question; this apply is dropped";
        refused();
        return;
    }
    // A box left with a refused value (its focus-out message may still be open)
    // must never reach setting.ini.
    if (!m_presetEntry.AcceptAllBoxes()) {
        refused();
        return;
    }
    if (m_panel.webPort == m_panel.streamingPort) {
        m_ui.message(Ui::Icon::Exclamation, SamePortMessage);
        // Reset to the first two free ports; value() gives an empty string when fewer are known.
        m_panel.webPort = m_panel.freePorts.value(0);
        m_panel.streamingPort = m_panel.freePorts.value(1);
        m_panel.notifyChanged();
        refused();
        return;
    }
    // Written before the question, so an answer of no still leaves these settings saved.
    writePanelSettings();
    bool ok = false;
    const int n = m_panel.maxConnection.toInt(&ok);
    // 0, 1 or unparsable text goes straight on as if answered yes; "5" asks first.
    if (ok && n > 1) {
        // Keeps applyEnabled() false and drops a second apply until the answer clears it.
        m_panel.setApplyWaiting(true);
        m_ui.ask(ConnectionLimitQuestion, [this, done = std::move(done)](bool yes) mutable {
            m_panel.setApplyWaiting(false);
            applyConnectionLimit(yes, std::move(done));
        });
        return;
    }
    applyConnectionLimit(true, std::move(done));
}

// Every panel field except the connection limit and UPnP, which applyConnectionLimit and
// finishApply write afterwards.
void SettingsPanelController::writePanelSettings()
{
    m_settings.setModel(versionOf(m_panel.model));
    m_settings.setAudioDevice(m_panel.audioDevice);
    m_settings.setQuality(m_panel.quality);
    m_settings.setWebPort(m_panel.webPort);
    m_settings.setStreamingPort(m_panel.streamingPort);
    m_settings.setUser(m_panel.user);
    writePassword();
    m_settings.setSleepAfterRecording(m_panel.sleep.checked);
    m_settings.setWakeUpForRecording(m_panel.wakeUp.checked);
    for (const Preset &preset : Presets)
        m_settings.setPresetFrequency(QLatin1String(preset.key), m_panel.presets[size_t(preset.index)]);
}

void SettingsPanelController::writePassword()
{
    // An untouched box stands for the stored hash; anything typed replaces it.
    if (m_panel.passwordStored)
        return;
    // false marks a typed password; loadCredentials passes true for a clear one found in
    // setting.ini.
    m_password.store(m_panel.pass, false);
    // The panel keeps no clear text once the hash is on its way.
    m_panel.pass.clear();
    m_panel.passwordStored = true;
}

void SettingsPanelController::applyCredentials()
{
    m_password.applyCredentials(m_panel.user, m_panel.passwordStored, m_panel.pass);
}

// No forces 1; 1 to 50 goes to the encoder's registry key, anything else such as "0" or "51" is
// replaced by that key's value; the result is saved either way.
void SettingsPanelController::applyConnectionLimit(bool yes, std::function<void()> done)
{
    if (!yes)
        m_panel.maxConnection = QStringLiteral("1");
    bool ok = false;
    const int n = m_panel.maxConnection.toInt(&ok);
    if (ok && n > 0 && n <= 50)
        m_settings.store().RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey, QString(),
                                   QString::number(n));
    else
        m_panel.maxConnection = m_settings.store().RegReadString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey,
                                                        QString());
    m_settings.setMaxConnection(m_panel.maxConnection);
    finishApply(std::move(done));
}

void SettingsPanelController::finishApply(std::function<void()> done)
{
    // The port hook receives the panel's UPnP choice before that choice is stored.
    m_hooks.remapPorts(m_panel.upnp);
    m_settings.setUpnpActive(m_panel.upnp);
    applyCredentials();
    startWebServer();
    // An empty location skips the check; a refused folder does not stop the apply.
    if (!m_panel.location.isEmpty())
        CheckRecordingFolder();
    // Apply is disabled even when the folder was refused.
    m_panel.setApplyEnabled(false);
    m_panel.notifyChanged();
    qCInfo(lcApp) << "settings applied";
    auto finish = [this, done = std::move(done)] {
        if (done)
            done();
        // After `done`: a headless first start prints its password there, before the marker.
        completeFirstStart();
    };
    // A first start finishes once its password's hash is stored: the password is
    // printed and the marker written only then.
    if (m_firstStart)
        m_password.afterStored(std::move(finish));
    else
        finish();
}

// With nothing to apply, OK just hides; otherwise hiding is `done` of Command1_Click, which its
// own refusals call too.
void SettingsPanelController::Command4_Click()
{
    const auto hide = [this] { Q_EMIT hideMainWindowRequested(); };
    if (!m_panel.applyEnabled()) {
        hide();
        return;
    }
    // A refused preset keeps the window open, so the value that came back is seen.
    if (!m_presetEntry.AcceptAllBoxes())
        return;
    Command1_Click(hide);
}

// Creates the path with DigDir and proves it writable by opening a temporary file, which
// QTemporaryFile removes when `probe` goes out of scope.
bool SettingsPanelController::CheckRecordingFolder()
{
    const QString folder = m_panel.location;
    DigDir(folder);
    QString value = folder;
    // Trailing slashes go except a lone "/": "D:/rec//" becomes "D:/rec".
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // A probe of our own name: a user's file called "test" must never be touched.
    QTemporaryFile probe(QDir(value).filePath(QStringLiteral(".korvanet-write-test-XXXXXX")));
    // open() is tried only when the folder exists.
    const bool writable = QDir(value).exists() && probe.open();
    if (!writable) {
        qCWarning(lcApp).noquote() << "recording folder" << folder << "is not writable; keeping"
                                   << m_settings.recordingLocation();
        m_ui.message(Ui::Icon::Exclamation, UnwritableFolderMessage);
        return false;
    }
    // The trimmed path is saved; a refusal keeps the old location.
    m_settings.setRecordingLocation(value);
    return true;
}

} // namespace korvanet
