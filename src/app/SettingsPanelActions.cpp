// The owner object's settings panel: change handlers, the apply procedure and
// the recording folder check.
#include "app/Captions.h"
#include "app/Core.h"
#include "app/StartupDecisions.h"
#include "base/Log.h"
#include "encoder/EncoderComponent.h"
#include "recording/DigDir.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

#include <QDir>
#include <QTemporaryFile>

namespace korvanet {
namespace {

// Shown by PortChosen and by Command1_Click whenever the web and streaming ports are equal.
const QString SamePortMessage = QStringLiteral("ウェブサーバーとストリーミングに同じポート番号は指定できません");
const QString UnwritableFolderMessage = QStringLiteral(
    "録音ファイルの保存場所として指定したフォルダには書き込みができません。変更してください");
// Shown by Combo1_Click each time a device whose name contains "ZL" is chosen from the list, with
// the first-start help attached.
const QString RadioMateHint = QStringLiteral(
    "Radio Mateをお使いの場合に、このデバイスを選択した状態で選局ボタンを押しても'Encode'のランプが点灯しない場合は、"
    "Default_Audio_Device を選択してみてください。\n"
    "Default_Audio_Device を選択したときに、'Encode'のランプが点灯しても音が出ない場合は、"
    "Windowsの既定の録音デバイスをZL AM/FM Radio Device に変更してください。\n"
    "詳しくはヘルプを参照してください。");
// Asked by Command1_Click when the connection limit parses to more than 1; yes keeps the limit, no
// forces it to 1 in applyConnectionLimit.
const QString ConnectionLimitQuestion = QStringLiteral(
    "同時接続数が 1 以上に設定されています。(Windows Media エンコーダの初期値は 5 です）\n"
    "ご家庭のLAN内だけでのご利用の場合を除き、著作権保護のためには同時接続数を 1 に設定することを推奨します。\n"
    "このまま続行するには'はい'を、修正するには'いいえ'をクリックしてください。");

// Maps a model caption to the Version value for [Device]; any other text gives an empty string,
// and writePanelSettings then leaves the stored Version as it was.
QString versionOfModel(const QString &modelText)
{
    if (modelText == caption::ModelWhite)
        return QStringLiteral("1");
    if (modelText == caption::ModelBlack)
        return QStringLiteral("2");
    if (modelText == caption::ModelRadioMate)
        return QStringLiteral("RM");
    return {};
}

} // namespace

// A choice from the device list stores the device, enables apply and refreshes the views;
// Combo1_Change stores the same value without the hint or the refresh.
void Core::Combo1_Click(const QString &audioDevice)
{
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
    if (audioDevice.contains(QLatin1String("ZL")))
        m_ui.message(Ui::Icon::Information, RadioMateHint, Ui::Help::FirstStart);
    m_panel.notifyChanged();
}

// The stored caption is what writePanelSettings later turns into a Version through versionOfModel.
void Core::Combo2_Click(const QString &modelText)
{
    m_panel.modelText = modelText;
    m_panel.fmRangeNote = fmRangeNoteFor(modelText);
    m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void Core::Combo3_Click(const QString &quality)
{
    // This build always encodes MP3 (libmp3lame), so every choice is accepted.
    m_panel.quality = quality;
    m_panel.setApplyEnabled(true);
    terminateConverter();
    m_panel.notifyChanged();
}

// Equal ports are only reported here: apply is not enabled, and the equal values stay in the panel
// until Command1_Click replaces them.
void Core::PortChosen(const QString &webPort, const QString &streamingPort)
{
    m_panel.webPort = webPort;
    m_panel.streamingPort = streamingPort;
    if (webPort == streamingPort)
        m_ui.message(Ui::Icon::Exclamation, SamePortMessage);
    else
        m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

// No range check here; applyConnectionLimit accepts only 1 to 50 when the panel is applied.
void Core::Combo6_Click(const QString &maxConnection)
{
    m_panel.maxConnection = maxConnection;
    m_panel.setApplyEnabled(true);
}

void Core::Combo1_Change(const QString &audioDevice)
{
    m_panel.audioDevice = audioDevice;
    m_panel.setApplyEnabled(true);
}

void Core::PortTyped(const QString &webPort, const QString &streamingPort)
{
    m_panel.webPort = webPort;
    m_panel.streamingPort = streamingPort;
    // Equal ports are refused when chosen and when applied, not at every keystroke.
    if (webPort != streamingPort)
        m_panel.setApplyEnabled(true);
}

// Typed text takes the same path as a choice from the list.
void Core::Combo6_Change(const QString &maxConnection)
{
    Combo6_Click(maxConnection);
}

void Core::Check1_Click(bool upnp)
{
    m_panel.upnp = upnp;
    m_panel.setApplyEnabled(true);
}

void Core::txtLoc_Change(const QString &location)
{
    m_panel.location = location;
    m_panel.setApplyEnabled(true);
}

// Only enables apply; the values themselves arrive through PasswordEdited and the panel's user
// field.
void Core::CredentialBoxClicked()
{
    m_panel.setApplyEnabled(true);
}

// Clearing passwordStored makes writePassword hash this text at the next apply; apply itself is
// enabled by CredentialBoxClicked, not here.
void Core::PasswordEdited(const QString &password)
{
    m_panel.pass = password;
    m_panel.passwordStored = false;
}

// Checks run in order (a pending question, the preset boxes, equal ports); each refusal still
// calls `done` and leaves the apply state as it was, so callers learn that the apply ended.
void Core::Command1_Click(std::function<void()> done)
{
    // Captures `done` by reference: it is used only on paths that return before `done` is moved
    // into the question's callback.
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
    // Both ports are reset to the first two free ports, e.g. freePorts {8080, 8081} gives web 8080
    // and streaming 8081; value() yields an empty string when the list is shorter.
    if (m_panel.webPort == m_panel.streamingPort) {
        m_ui.message(Ui::Icon::Exclamation, SamePortMessage);
        m_panel.webPort = m_panel.freePorts.value(0);
        m_panel.streamingPort = m_panel.freePorts.value(1);
        m_panel.notifyChanged();
        refused();
        return;
    }
    // setting.ini is written before the question, so an answer of no still leaves ports, user,
    // password and presets saved.
    writePanelSettings();
    bool ok = false;
    // A limit of 0 or 1 or unparsable text skips the question; "5" asks, "1" goes straight on as
    // if answered yes.
    const int n = m_panel.maxConnection.toInt(&ok);
    if (ok && n > 1) {
        // While set, applyEnabled() is false and a second Command1_Click drops itself; the
        // callback clears it before going on.
        m_panel.setApplyWaiting(true);
        m_ui.ask(ConnectionLimitQuestion, [this, done = std::move(done)](bool yes) mutable {
            m_panel.setApplyWaiting(false);
            applyConnectionLimit(yes, std::move(done));
        });
        return;
    }
    applyConnectionLimit(true, std::move(done));
}

// Writes the panel's fields to setting.ini; the connection limit and the UPnP flag follow later,
// in applyConnectionLimit and finishApply.
void Core::writePanelSettings()
{
    const QString version = versionOfModel(m_panel.modelText);
    if (!version.isEmpty())
        m_settings.WriteSetting(QStringLiteral("Device"), QStringLiteral("Version"), version);
    m_settings.WriteSetting(QStringLiteral("Device"), QStringLiteral("Audio"), m_panel.audioDevice);
    m_settings.WriteSetting(QStringLiteral("Audio"), QStringLiteral("Quality"), m_panel.quality);
    m_settings.WriteSetting(QStringLiteral("WebServer"), QStringLiteral("Port"), m_panel.webPort);
    m_settings.WriteSetting(QStringLiteral("Streaming"), QStringLiteral("Port"), m_panel.streamingPort);
    m_settings.WriteSetting(QStringLiteral("Auth"), QStringLiteral("User"), m_panel.user);
    // Called among the plain writes, but the hash itself is written later, by onPasswordHashed.
    writePassword();
    m_settings.WriteSetting(QStringLiteral("Power"), QStringLiteral("Sleep"), m_panel.sleep.checked ? QStringLiteral("1") : QStringLiteral("0"));
    m_settings.WriteSetting(QStringLiteral("Power"), QStringLiteral("WakeUp"), m_panel.wakeUp.checked ? QStringLiteral("1") : QStringLiteral("0"));
    for (const Preset &preset : Presets)
        m_settings.WriteSetting(QStringLiteral("Preset"), QLatin1String(preset.key), m_panel.presets[size_t(preset.index)]);
}

void Core::writePassword()
{
    // An untouched box stands for the stored hash; anything typed replaces it.
    if (m_panel.passwordStored)
        return;
    // The false marks a typed password, not the upgrade of a clear one found in setting.ini.
    hashAndStorePassword(m_panel.pass, false);
    // The clear text leaves the panel at once; until its hash is stored, applyCredentials takes it
    // from m_passwordBeingHashed.
    m_panel.pass.clear();
    m_panel.passwordStored = true;
}

void Core::hashAndStorePassword(const QString &clear, bool upgrade)
{
    // Each call gets a new generation, so only the latest password's hash is written; a derivation
    // that finishes after a newer one was started is ignored by onPasswordHashed.
    const quint64 generation = ++m_passwordGenerations;
    m_passwordBeingHashed = PasswordBeingHashed{generation, clear};
    // The derivation takes a quarter second and more: the pages and the live stream
    // go on meanwhile.
    m_web->hashPasswordAsync(clear, this, [this, generation, upgrade](const QString &hash) {
        onPasswordHashed(generation, upgrade, hash);
    });
}

void Core::onPasswordHashed(quint64 generation, bool upgrade, const QString &hash)
{
    // A newer password is on its way: this hash would undo it.
    if (!m_passwordBeingHashed || m_passwordBeingHashed->generation != generation)
        return;
    // Reset before the write and the queued functions, so an afterPasswordStored call made from
    // them runs its function at once.
    m_passwordBeingHashed.reset();
    m_settings.WriteSetting(QStringLiteral("Auth"), QStringLiteral("Pass"), hash);
    if (upgrade)
        qCInfo(lcWeb) << "the web password in setting.ini was stored in clear; it is now stored as a"
                         " salted hash and the clear value is gone";
    // applyCredentials gave the server the clear password while hashing ran; now it gets the hash
    // for the same user.
    if (m_credentialsClear) {
        m_credentialsClear = false;
        m_web->setCredentials(m_credentialsUser, hash);
    }
    // std::exchange empties the list before it is run, so functions added meanwhile go into a
    // fresh list instead of the one being iterated.
    for (const std::function<void()> &then : std::exchange(m_afterPasswordStored, {}))
        then();
}

// Runs `then` now when no hash is pending, otherwise after onPasswordHashed stores the current
// generation's hash; a superseded hash does not run the list.
void Core::afterPasswordStored(std::function<void()> then)
{
    if (m_passwordBeingHashed)
        m_afterPasswordStored.push_back(std::move(then));
    else
        then();
}

// Chooses the server's password: the clear text being hashed, else the stored hash when the box is
// untouched, else the typed text.
void Core::applyCredentials()
{
    // While the hash of a new password is derived, the server checks the password itself.
    m_credentialsClear = m_passwordBeingHashed.has_value();
    const QString password = m_passwordBeingHashed ? m_passwordBeingHashed->clear
        : m_panel.passwordStored ? m_settings.ReadSetting(QStringLiteral("Auth"), QStringLiteral("Pass"))
                                 : m_panel.pass;
    m_credentialsUser = m_panel.user;
    m_web->setCredentials(m_panel.user, password);
}

// A no sets the limit to 1. A value from 1 to 50 goes to the encoder's registry key; anything
// else, e.g. "51" or "abc", is replaced by what that key holds. The result is saved under
// [Streaming] in both cases.
void Core::applyConnectionLimit(bool yes, std::function<void()> done)
{
    if (!yes)
        m_panel.maxConnection = QStringLiteral("1");
    bool ok = false;
    const int n = m_panel.maxConnection.toInt(&ok);
    if (ok && n > 0 && n <= 50)
        m_settings.RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey, QString(),
                                   QString::number(n));
    else
        m_panel.maxConnection = m_settings.RegReadString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey,
                                                        QString());
    m_settings.WriteSetting(QStringLiteral("Streaming"), QStringLiteral("MaxConnection"), m_panel.maxConnection);
    finishApply(std::move(done));
}

// Every accepted apply ends here, directly or after the question's answer.
void Core::finishApply(std::function<void()> done)
{
    // Mappings are removed on every apply; only with UPnP on is timUPnPDelay started, for 10
    // seconds.
    removePortMappings();
    if (m_panel.upnp) {
        timUPnPDelay.start(10000);
        m_settings.WriteSetting(QStringLiteral("UPnP"), QStringLiteral("Active"), QStringLiteral("1"));
    } else {
        m_settings.WriteSetting(QStringLiteral("UPnP"), QStringLiteral("Active"), QStringLiteral("0"));
    }
    applyCredentials();
    startWebServer();
    // An empty location skips the check; a refused folder shows its message but does not stop the
    // apply.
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
        afterPasswordStored(std::move(finish));
    else
        finish();
}

// With nothing to apply, OK only hides the window; otherwise hiding waits for Command1_Click to
// call `done`, which it also does on its own refusals, so the window hides then too.
void Core::Command4_Click()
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

// Creates the path with DigDir, then proves it writable by creating a temporary file, which
// QTemporaryFile removes when `probe` goes out of scope; only a writable folder is saved.
bool Core::CheckRecordingFolder()
{
    const QString folder = m_panel.location;
    DigDir(folder);
    QString value = folder;
    // Trailing slashes go, but a lone "/" stays: "D:/rec//" becomes "D:/rec".
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // A probe of our own name: a user's file called "test" must never be touched.
    QTemporaryFile probe(QDir(value).filePath(QStringLiteral(".korvanet-write-test-XXXXXX")));
    // open() is tried only when the folder exists, e.g. after DigDir created it.
    const bool writable = QDir(value).exists() && probe.open();
    if (!writable) {
        qCWarning(lcApp).noquote() << "recording folder" << folder << "is not writable; keeping"
                                   << m_settings.ReadSetting(QStringLiteral("Files"), QStringLiteral("Location"));
        m_ui.message(Ui::Icon::Exclamation, UnwritableFolderMessage);
        return false;
    }
    // The trimmed path is saved, not the text as typed; a refused folder leaves [Files] Location
    // unchanged.
    m_settings.WriteSetting(QStringLiteral("Files"), QStringLiteral("Location"), value);
    return true;
}

} // namespace korvanet
