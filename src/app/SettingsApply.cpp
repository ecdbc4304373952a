// The settings panel's apply and the first start that ends in one.
#include "app/SettingsApply.h"

#include "app/Captions.h"
#include "app/StartupDecisions.h"
#include "base/StateFiles.h"
#include "web/Routes.h"
#include "app/StatusBoard.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "settings/Settings.h"
#include "web/WebServer.h"

#include <QRandomGenerator>

namespace korvanet {
namespace {

const QString ConnectionLimitQuestion = QStringLiteral(
    "同時接続数が 1 以上に設定されています。(Windows Media エンコーダの初期値は 5 です）\n"
    "ご家庭のLAN内だけでのご利用の場合を除き、著作権保護のためには同時接続数を 1 に設定することを推奨します。\n"
    "このまま続行するには'はい'を、修正するには'いいえ'をクリックしてください。");

QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

} // namespace

SettingsApply::SettingsApply(Settings &settings, Ui &ui, WebServer &web, const EncoderComponent &encoder,
                             const StatusBoard &status, PortMapping &portMapping, const QString &procRoot,
                             std::function<bool()> fullMp3CodecPresent, QObject *parent)
    : QObject(parent), m_settings(settings), m_ui(ui), m_web(web), m_status(status),
      m_receiver(settings, m_panel, ui, encoder),
      m_quality(settings, m_panel, ui, procRoot, std::move(fullMp3CodecPresent)),
      m_server(settings, m_panel, ui, web, portMapping), m_power(settings, m_panel),
      m_folder(settings, m_panel, ui), m_presets(settings, m_panel, ui)
{
}

void SettingsApply::Command1_Click(std::function<void()> done)
{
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
    if (!m_presets.entry().AcceptAllBoxes() || !m_server.acceptPorts()) {
        refused();
        return;
    }
    writePanelSettings();
    if (m_server.connectionLimitAsks()) {
        m_panel.setApplyWaiting(true);
        m_ui.ask(ConnectionLimitQuestion, [this, done = std::move(done)](bool yes) mutable {
            m_panel.setApplyWaiting(false);
            applyConnectionLimit(yes, std::move(done));
        });
        return;
    }
    applyConnectionLimit(true, std::move(done));
}

void SettingsApply::writePanelSettings()
{
    m_receiver.writeSettings();
    m_quality.writeSettings();
    m_server.writeSettings();
    m_power.writeSettings();
    m_presets.writeSettings();
}

void SettingsApply::applyConnectionLimit(bool yes, std::function<void()> done)
{
    m_server.storeConnectionLimit(yes);
    finishApply(std::move(done));
}

void SettingsApply::finishApply(std::function<void()> done)
{
    m_server.applyNetwork();
    if (!m_panel.location.isEmpty())
        m_folder.CheckRecordingFolder();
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
        m_server.password().afterStored(std::move(finish));
    else
        finish();
}

void SettingsApply::Command4_Click()
{
    const auto hide = [this] { Q_EMIT hideMainWindowRequested(); };
    if (!m_panel.applyEnabled()) {
        hide();
        return;
    }
    // A refused preset keeps the window open, so the value that came back is seen.
    if (!m_presets.entry().AcceptAllBoxes())
        return;
    Command1_Click(hide);
}

bool SettingsApply::beginFirstStart(bool headless)
{
    const bool marked = m_settings.firstStartCompleted();
    const QString stored = m_settings.storedPassword();
    if (marked && !stored.isEmpty())
        return false;
    const QString settingFile = m_settings.store().pathOf(StateFile::Setting);
    if (marked)
        qCWarning(lcApp).noquote() << "no web password is stored in" << settingFile
                                   << "- this start is handled as a first start and offers a new one";
    m_firstStart = true;
    // A new installation serves HTTPS from its first start on: the port, the router's
    // mapping and the web port's home-only rule all follow from this.
    if (!m_settings.tlsActiveChosen())
        m_settings.setTlsActive(true);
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

QStringList SettingsApply::preparedKeys() const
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

void SettingsApply::completeFirstStart()
{
    // The marker goes last, after the web port and the password hash: a first start
    // cut short before it is a first start again.
    if (m_firstStart && !m_settings.firstStartCompleted())
        m_settings.markFirstStartCompleted();
}

void SettingsApply::applyFirstStartWithoutWindow()
{
    // The panel's defaults are applied at once, but the server is not exposed to the
    // internet until someone chooses to; an administrator who already did is obeyed.
    if (m_settings.upnpActive().isEmpty())
        m_panel.upnp = false;
    const QString folder = m_settings.store().programFolder();
    const QString settingFile = m_settings.store().pathOf(StateFile::Setting);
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
            qCInfo(lcApp).noquote() << "the control page answers at" << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(RoutePath(PageName::Control))
                                    << (lan.startsWith(QLatin1String("http")) ? QStringLiteral("and at ") + lan : QString());
        if (m_web.WebServerStarted())
            qCInfo(lcApp).noquote() << "browsers and phones listen at"
                                    << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(RoutePath(PageName::Listen));
    });
}

} // namespace korvanet
