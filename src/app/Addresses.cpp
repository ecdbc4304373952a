// The owner object's address display: the LAN and internet addresses of the
// status frame and the two buttons beside them.
#include "app/Captions.h"
#include "app/Core.h"
#include "app/StartupDecisions.h"
#include "base/Log.h"
#include "web/WebServer.h"

#include <QPointer>

namespace korvanet {

void Core::setAddressSources(std::function<QStringList()> interfaceFirstAddresses,
                             std::function<QStringList()> addressTable)
{
    m_interfaceAddresses = std::move(interfaceFirstAddresses);
    m_addressTable = std::move(addressTable);
}

void Core::showWanAddressAgain()
{
    m_globalAddress->GetWanAddress(m_addressTable(), [this](const QString &address) {
        const bool failed = address.isEmpty() || address.contains(QLatin1String("Error"), Qt::CaseInsensitive);
        qCInfo(lcApp).noquote() << "internet address:" << (failed ? QStringLiteral("unknown") : address);
        setStatus([&](Status &s) {
            s.wanAddress = failed ? caption::AddressUnavailable
                                  : addressLabel(address, m_panel.webPort, QStringLiteral("Error"));
        });
    });
}

void Core::cmdReNew_Click()
{
    setStatus([](Status &s) { s.wanAddress = caption::WanLookingUp; });
    showWanAddressAgain();
}

void Core::cmdTest_Click()
{
    const auto open = [this] {
        if (m_status.lanAddress.isEmpty())
            m_ui.message(Ui::Icon::Exclamation, QStringLiteral("IPアドレスの取得に失敗しました。"));
        else
            m_ui.openUrl(m_status.lanAddress);
    };
    // Applying the panel is what starts the web server.
    if (!m_web->WebServerStarted())
        Command1_Click(open);
    else
        open();
}

} // namespace korvanet
