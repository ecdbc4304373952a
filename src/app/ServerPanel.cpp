/*
 * Fills the shared settings panel's server frame at start-up (free ports, stored ports,
 * credentials, connection limit), takes the user's edits into that panel, and on apply writes them
 * back in the steps the apply calls. Equal ports are caught in three places: a choice from the
 * list shows the message, typing only withholds the apply button, and `acceptPorts` refuses the
 * apply. `passwordStored` tells whether the password box stands for the stored hash (`pass` empty)
 * or holds new text to be stored by `PasswordKeeper`. The connection limit is kept in the settings
 * store under the encoder's key and is also mirrored into `Settings`.
 */
#include "app/ServerPanel.h"

#include "app/Captions.h"
#include "app/FreePorts.h"
#include "app/SettingsPanel.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "encoder/EncoderComponent.h"
#include "network/PortMapping.h"
#include "settings/Settings.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

namespace korvanet {

const QString ServerPanel::SamePortMessage =
    QStringLiteral("ウェブサーバーとストリーミングに同じポート番号は指定できません");

ServerPanel::ServerPanel(Settings &settings, SettingsPanel &panel, Ui &ui, WebServer &web,
                         PortMapping &portMapping)
    : m_settings(settings), m_panel(panel), m_ui(ui), m_web(web), m_portMapping(portMapping),
      m_password(settings, web)
{
}

void ServerPanel::fillPortLists()
{
    // `value(0)` and `value(1)` give empty text when fewer than two free ports were found.
    m_panel.freePorts = probeFreePorts();
    const QString web = m_settings.webPort();
    const QString streaming = m_settings.streamingPort();
    m_panel.webPort = !web.isEmpty() ? web : m_panel.freePorts.value(0);
    m_panel.streamingPort = !streaming.isEmpty() ? streaming : m_panel.freePorts.value(1);
}

void ServerPanel::loadCredentials()
{
    const QString user = m_settings.user();
    // A clear password left by hand or by an older version is replaced by its hash
    // as soon as that is derived.
    const QString stored = m_settings.storedPassword();
    // A value that is already a hash is left as it is.
    if (!stored.isEmpty() && !PasswordHash::isHash(stored))
        m_password.store(stored, true);
    m_panel.user = user.isEmpty() ? caption::InitialUser : user;
    // Only a first start that found no password offers the new one of its note.
    m_panel.passwordStored = !stored.isEmpty();
    if (m_panel.passwordStored)
        m_panel.pass.clear();
    // The web server gets the credentials at start-up, before any apply.
    applyCredentials();
}

void ServerPanel::loadConnectionLimit()
{
    m_panel.maxConnection = m_settings.store().RegReadString(SettingsStore::ClassesRoot,
                                                             EncoderComponent::MaxClientConnectionsKey, QString());
}

void ServerPanel::startWebServer()
{
    // An empty port (a first start before its apply) is caught again by `applyNetwork`, which runs
    // after `writeSettings` has stored a port.
    if (m_settings.webPort().isEmpty()) {
        qCInfo(lcApp) << "no web port is set yet; the web server waits for the settings to be applied";
        return;
    }
    if (!m_web.InitWebServer())
        m_ui.message(Ui::Icon::Exclamation, WebServer::portInUseMessage());
}

void ServerPanel::PortChosen(const QString &webPort, const QString &streamingPort)
{
    m_panel.webPort = webPort;
    m_panel.streamingPort = streamingPort;
    // The equal ports stay in the panel, so `acceptPorts` refuses them if the user applies anyway.
    if (webPort == streamingPort)
        m_ui.message(Ui::Icon::Exclamation, SamePortMessage);
    else
        m_panel.setApplyEnabled(true);
    m_panel.notifyChanged();
}

void ServerPanel::Combo6_Click(const QString &maxConnection)
{
    m_panel.maxConnection = maxConnection;
    m_panel.setApplyEnabled(true);
}

void ServerPanel::PortTyped(const QString &webPort, const QString &streamingPort)
{
    m_panel.webPort = webPort;
    m_panel.streamingPort = streamingPort;
    // Equal ports are refused when chosen and when applied, not at every keystroke.
    if (webPort != streamingPort)
        m_panel.setApplyEnabled(true);
}

void ServerPanel::Combo6_Change(const QString &maxConnection)
{
    Combo6_Click(maxConnection);
}

void ServerPanel::Check1_Click(bool upnp)
{
    m_panel.upnp = upnp;
    m_panel.setApplyEnabled(true);
}

void ServerPanel::UserEdited(const QString &user)
{
    m_panel.user = user;
}

void ServerPanel::CredentialBoxClicked()
{
    m_panel.setApplyEnabled(true);
}

void ServerPanel::PasswordEdited(const QString &password)
{
    m_panel.pass = password;
    // Any edit makes the box hold new text, so `writePassword` stores whatever it then holds.
    m_panel.passwordStored = false;
}

bool ServerPanel::acceptPorts()
{
    if (m_panel.webPort != m_panel.streamingPort)
        return true;
    m_ui.message(Ui::Icon::Exclamation, SamePortMessage);
    // The ports fall back to the first two probed free ports, and false stops the apply before
    // anything is written.
    m_panel.webPort = m_panel.freePorts.value(0);
    m_panel.streamingPort = m_panel.freePorts.value(1);
    m_panel.notifyChanged();
    return false;
}

void ServerPanel::writeSettings()
{
    m_settings.setWebPort(m_panel.webPort);
    m_settings.setStreamingPort(m_panel.streamingPort);
    m_settings.setUser(m_panel.user);
    writePassword();
}

void ServerPanel::writePassword()
{
    // An untouched box stands for the stored hash; anything typed replaces it.
    if (m_panel.passwordStored)
        return;
    m_password.store(m_panel.pass, false);
    // Clearing the box and setting the flag keep a second apply from storing the same password
    // again.
    m_panel.pass.clear();
    m_panel.passwordStored = true;
}

bool ServerPanel::connectionLimitAsks() const
{
    bool ok = false;
    const int n = m_panel.maxConnection.toInt(&ok);
    // For example, "5" asks, while "1", "0" or text that is not a number does not.
    return ok && n > 1;
}

void ServerPanel::storeConnectionLimit(bool accepted)
{
    if (!accepted)
        m_panel.maxConnection = QStringLiteral("1");
    bool ok = false;
    const int n = m_panel.maxConnection.toInt(&ok);
    // For example, "07" is stored as "7"; "0", "60" or "abc" writes nothing and the panel takes
    // back the value the store holds, which `setMaxConnection` then receives.
    if (ok && n > 0 && n <= 50)
        m_settings.store().RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey,
                                          QString(), QString::number(n));
    else
        m_panel.maxConnection = m_settings.store().RegReadString(SettingsStore::ClassesRoot,
                                                                 EncoderComponent::MaxClientConnectionsKey, QString());
    m_settings.setMaxConnection(m_panel.maxConnection);
}

void ServerPanel::applyNetwork()
{
    // The mappings go; with UPnP on they are made again.
    m_portMapping.Remap(m_panel.upnp);
    m_settings.setUpnpActive(m_panel.upnp);
    applyCredentials();
    // Runs last, so the server starts on the port and with the credentials this apply has just
    // written.
    startWebServer();
}

void ServerPanel::applyCredentials()
{
    m_password.applyCredentials(m_panel.user, m_panel.passwordStored, m_panel.pass);
}

} // namespace korvanet
