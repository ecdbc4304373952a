#pragma once

#include "app/PasswordKeeper.h"

#include <QString>

namespace korvanet {

class PortMapping;
class Settings;
class SettingsPanel;
class Ui;
class WebServer;

// The panel's frame "サーバー設定": the two ports, the user and the web password,
// the router mapping and the connection limit, and the web server they start.
// Main thread.
class ServerPanel
{
public:
    ServerPanel(Settings &settings, SettingsPanel &panel, Ui &ui, WebServer &web, PortMapping &portMapping);

    PasswordKeeper &password() { return m_password; }

    // Start-up, in the order the program runs them.
    void fillPortLists();
    void loadCredentials();
    void loadConnectionLimit();
    // Starts the web server on the stored port; a port in use is shown.
    void startWebServer();

    // The user's edits.
    void PortChosen(const QString &webPort, const QString &streamingPort);
    void Combo6_Click(const QString &maxConnection);
    // Typed text counts as the choice (no Enter needed), without the message a
    // choice from the list shows.
    void PortTyped(const QString &webPort, const QString &streamingPort);
    void Combo6_Change(const QString &maxConnection);
    void Check1_Click(bool upnp);
    void UserEdited(const QString &user);
    void CredentialBoxClicked();
    void PasswordEdited(const QString &password);

    // The apply's steps, in its order.
    // Equal ports are refused: the message, and the boxes get the first two free ports.
    bool acceptPorts();
    // The ports, the user and the password to setting.ini.
    void writeSettings();
    // More than one listener is chosen: the apply asks first.
    bool connectionLimitAsks() const;
    // Stores the limit; refused (`accepted` false) it becomes 1.
    void storeConnectionLimit(bool accepted);
    // The router mapping, the web server's credentials and the web server itself.
    void applyNetwork();

    static const QString SamePortMessage;

private:
    void writePassword();
    void applyCredentials();

    Settings &m_settings;
    SettingsPanel &m_panel;
    Ui &m_ui;
    WebServer &m_web;
    PortMapping &m_portMapping;
    PasswordKeeper m_password;
};

} // namespace korvanet
