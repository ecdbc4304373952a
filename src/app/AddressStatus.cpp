/*
 * Keeps the status board's LAN and internet address labels current and answers the two buttons
 * beside them. The LAN address is read at once from the interface source. The internet label first
 * shows the looking-up caption and is filled in later, when GlobalAddressLookup calls back with
 * its answer. Each address that is found is also emitted as addressFound, and a failed one is not.
 */
#include "app/AddressStatus.h"

#include "app/Captions.h"
#include "app/SettingsPanel.h"
#include "app/StartupDecisions.h"
#include "app/StatusBoard.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "network/AdapterInfo.h"
#include "network/GlobalAddressLookup.h"

namespace korvanet {

AddressStatus::AddressStatus(const SettingsReader &settings, const SettingsPanel &panel, StatusBoard &status,
                             Ui &ui, Clock &clock, QObject *parent)
    : QObject(parent), m_panel(panel), m_status(status), m_ui(ui),
      m_globalAddress(std::make_unique<GlobalAddressLookup>(settings.store(), clock)),
      m_interfaceAddresses([] { return interfaceFirstAddresses(); }),
      m_addressTable([] { return addressTable(); })
{
}

AddressStatus::~AddressStatus() = default;

// Both sources are called anew on each showLanAddress or lookup, so a replacement takes effect at
// the next call.
void AddressStatus::setAddressSources(std::function<QStringList()> interfaceFirstAddresses,
                                      std::function<QStringList()> addressTable)
{
    m_interfaceAddresses = std::move(interfaceFirstAddresses);
    m_addressTable = std::move(addressTable);
}

void AddressStatus::showLanAddress()
{
    const QString address = GetLanAddress(m_interfaceAddresses());
    qCInfo(lcApp).noquote() << "LAN address:" << address;
    // An empty address still updates the label, with "Failed" passed to addressLabel, but emits no
    // addressFound.
    m_status.update([&](Status &s) { s.lanAddress = addressLabel(address, m_panel.webPort, QStringLiteral("Failed")); });
    if (!address.isEmpty())
        Q_EMIT addressFound(address);
}

void AddressStatus::showWanAddress()
{
    m_status.update([](Status &s) { s.wanAddress = caption::WanLookingUp; });
    lookUpWanAddress();
}

void AddressStatus::lookUpWanAddress()
{
    m_globalAddress->GetWanAddress(m_addressTable(), [this](const QString &address) {
        // A failure is an empty answer or one holding "Error" in any letter case, so "network
        // error" shows caption::AddressUnavailable and emits nothing.
        const bool failed = address.isEmpty() || address.contains(QLatin1String("Error"), Qt::CaseInsensitive);
        qCInfo(lcApp).noquote() << "internet address:" << (failed ? QStringLiteral("unknown") : address);
        m_status.update([&](Status &s) {
            s.wanAddress = failed ? caption::AddressUnavailable
                                  : addressLabel(address, m_panel.webPort, QStringLiteral("Error"));
        });
        if (!failed)
            Q_EMIT addressFound(address);
    });
}

void AddressStatus::cmdReNew_Click()
{
    showWanAddress();
}

void AddressStatus::cmdTest_Click(bool webServerStarted,
                                  const std::function<void(std::function<void()>)> &startWebServer)
{
    // open reads lanAddress from the board when it runs, not when it is built, so a call made
    // later through startWebServer sees the label as it is then.
    const auto open = [this] {
        if (m_status.status().lanAddress.isEmpty())
            m_ui.message(Ui::Icon::Exclamation, QStringLiteral("IPアドレスの取得に失敗しました。"));
        else
            m_ui.openUrl(m_status.status().lanAddress);
    };
    if (webServerStarted)
        open();
    else
        startWebServer(open);
}

} // namespace korvanet
