#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace korvanet {

class Clock;
class GlobalAddressLookup;
class SettingsPanel;
class SettingsReader;
class StatusBoard;
class Ui;

// The LAN and internet addresses of the status frame, and the two buttons beside
// them. The internet lookup answers later, as a continuation. Main thread.
class AddressStatus : public QObject
{
    Q_OBJECT
public:
    AddressStatus(const SettingsReader &settings, const SettingsPanel &panel, StatusBoard &status, Ui &ui,
                  Clock &clock, QObject *parent = nullptr);
    ~AddressStatus() override;

    // Where the lookups read the machine's addresses (tests replace them).
    void setAddressSources(std::function<QStringList()> interfaceFirstAddresses,
                           std::function<QStringList()> addressTable);

    void showLanAddress();
    void showWanAddress();
    // `cmdReNew`: looks the internet address up again.
    void cmdReNew_Click();
    // `cmdTest`: opens the LAN address in the browser; `startWebServer` first applies
    // the panel when the web server is not running yet and calls its argument after.
    void cmdTest_Click(bool webServerStarted, const std::function<void(std::function<void()>)> &startWebServer);

Q_SIGNALS:
    // The LAN or the internet address of this machine, as found.
    void addressFound(const QString &address);

private:
    void lookUpWanAddress();

    const SettingsPanel &m_panel;
    StatusBoard &m_status;
    Ui &m_ui;
    std::unique_ptr<GlobalAddressLookup> m_globalAddress;
    std::function<QStringList()> m_interfaceAddresses;
    std::function<QStringList()> m_addressTable;
};

} // namespace korvanet
