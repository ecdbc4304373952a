/*
 * Speaks to the router's WAN connection service through miniupnpc to add, remove and list port
 * mappings. Igd finds the gateway, either by fetching the given description URL or by SSDP
 * discovery, and owns the URLs miniupnpc fills in. RouterSession::open() keeps one Igd across
 * batches for the same location, and check() clears the held flag when a request gets no answer at
 * all, so the next open() looks again. Each request checks the port, needs an Igd, and returns
 * UPnPSuccess or, through failed(), UPnPFailed with a reason. The free UPnP* functions open a
 * fresh session for every call.
 */
#include "network/UPnP.h"

#include "base/Log.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <array>
#include <optional>

namespace korvanet {
namespace {

// Hop limit of the SSDP multicast, passed to upnpDiscover.
constexpr unsigned char DiscoveryTtl = 2;
// 713 SpecifiedArrayIndexInvalid and 714 NoSuchEntryInArray end a listing.
constexpr int EndOfArray = 713;
constexpr int NoSuchEntry = 714;
// A router that never says "no more" must not keep the thread forever.
constexpr int MaxListedEntries = 1024;

// Stores the reason only when the caller asked for one. It always returns UPnPFailed, so a request
// can end with return failed(...).
QString failed(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return UPnPFailed;
}

QString noRouter(const RouterLocation &router)
{
    return QStringLiteral("no UPnP router with a WAN connection service at ") + router.describe();
}

// Example: refusal("AddPortMapping", 501) gives "AddPortMapping refused: 501 " followed by
// miniupnpc's text for that code, or "?" when it has none.
QString refusal(const char *action, int code)
{
    return QStringLiteral("%1 refused: %2 %3").arg(QLatin1String(action)).arg(code)
        .arg(QString::fromUtf8(strupnperror(code) ? strupnperror(code) : "?"));
}

// A port as the router takes it: a decimal number of 1 … 65535.
std::optional<QByteArray> portText(const QString &port)
{
    // Example: " 8080 " trims to 8080 and gives "8080"; "0", "70000" or "abc" give nullopt, so
    // such a port never reaches the router.
    bool ok = false;
    const int n = port.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > 65535)
        return std::nullopt;
    return QByteArray::number(n);
}

} // namespace

// The router's WAN connection service as miniupnpc describes it.
class RouterSession::Igd
{
public:
    // m_held records whether miniupnpc filled m_urls, which the destructor must then free.
    // m_usable records whether they describe a gateway. Discovery listens for SearchListenMs, and
    // the device list is freed at once; only m_urls and m_data are kept.
    explicit Igd(const RouterLocation &router)
    {
        std::array<char, 64> lanAddress{};
        if (!router.rootDescUrl.isEmpty()) {
            m_held = UPNP_GetIGDFromUrl(router.rootDescUrl.toUtf8().constData(), &m_urls, &m_data,
                                        lanAddress.data(), int(lanAddress.size())) == 1;
            m_usable = m_held;
        } else {
            int error = 0;
            UPNPDev *devices = upnpDiscover(SearchListenMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0,
                                            DiscoveryTtl, &error);
            const int found = devices ? UPNP_GetValidIGD(devices, &m_urls, &m_data, lanAddress.data(),
                                                         int(lanAddress.size()))
                                      : 0;
            freeUPNPDevlist(devices);
            // Any non-zero result counts as held, so the URLs are freed later, but only results 1
            // and 2 count as usable.
            m_held = found != 0;
            // 3: a UPnP device, but no gateway.
            m_usable = found == 1 || found == 2;
        }
        // A description without a WAN connection service is no gateway either.
        m_usable = m_usable && m_urls.controlURL && m_data.first.servicetype[0] != '\0';
    }
    ~Igd()
    {
        // Frees only what a lookup filled in; a failed lookup leaves nothing to free.
        if (m_held)
            FreeUPNPUrls(&m_urls);
    }
    // Copying is forbidden because a copy would free the same URLs a second time.
    Igd(const Igd &) = delete;
    Igd &operator=(const Igd &) = delete;

    bool usable() const { return m_usable; }
    const char *controlUrl() const { return m_urls.controlURL; }
    const char *serviceType() const { return m_data.first.servicetype; }
    // Empty when the lookup filled no root description URL.
    QString descriptionUrl() const { return QString::fromUtf8(m_urls.rootdescURL ? m_urls.rootdescURL : ""); }

private:
    UPNPUrls m_urls{};
    IGDdatas m_data{};
    bool m_held = false;
    bool m_usable = false;
};

QString RouterLocation::describe() const
{
    return rootDescUrl.isEmpty() ? QStringLiteral("(found by discovery)") : rootDescUrl;
}

QString mappingLine(const MappingEntry &e)
{
    return QStringLiteral("Description:") + e.description + QStringLiteral(" ExternalPort:") + e.externalPort
        + QStringLiteral(" Protocol:") + e.protocol + QStringLiteral(" InternalPort:") + e.internalPort
        + QStringLiteral(" InternalClient:") + e.internalClient + QStringLiteral("\r\n");
}

RouterSession::RouterSession() = default;
RouterSession::~RouterSession() = default;

bool RouterSession::open(const RouterLocation &where, QString *why)
{
    // A held router at the same location is reused without a search. Otherwise (after check()
    // cleared m_holding, or for another location) the old Igd is dropped and the router is found
    // again.
    if (m_holding && m_igd && where == m_where)
        return true;
    // Cleared first, so a failed lookup leaves the session holding nothing. m_where names the
    // location tried, for later noRouter messages.
    m_holding = false;
    m_igd.reset();
    m_where = where;
    auto igd = std::make_unique<Igd>(where);
    if (!igd->usable()) {
        failed(why, noRouter(where));
        return false;
    }
    // Logs the description URL that discovery found, since the caller gave none.
    if (where.rootDescUrl.isEmpty())
        qCInfo(lcNetwork).noquote() << "router found by discovery at" << igd->descriptionUrl();
    m_igd = std::move(igd);
    m_holding = true;
    return true;
}

// The exchange makes only the first unanswered request after open() log. m_igd stays until the
// next open() replaces it, so the remaining requests of the batch still go to it.
void RouterSession::check(int code)
{
    // miniupnpc's own errors are negative (no connection, no or no valid HTTP answer);
    // the router's refusals are its UPnP error codes.
    if (code < 0 && m_holding.exchange(false))
        qCInfo(lcNetwork).noquote() << "the router at" << m_igd->descriptionUrl()
                                    << "did not answer; it is looked for again at the next request";
}

QString RouterSession::addMapping(const QString &port, const QString &internalClient, const QString &protocol,
                                  const QString &description, QString *why)
{
    const std::optional<QByteArray> p = portText(port);
    if (!p)
        return failed(why, QStringLiteral("no valid port: \"%1\"").arg(port));
    if (!m_igd)
        return failed(why, noRouter(m_where));
    // External and internal port are the same text; a null remote host and a lease of "0" are
    // passed.
    const int r = UPNP_AddPortMapping(m_igd->controlUrl(), m_igd->serviceType(), p->constData(), p->constData(),
                                      internalClient.toUtf8().constData(), description.toUtf8().constData(),
                                      protocol.toUtf8().constData(), nullptr, "0");
    check(r);
    // check() runs before the result is judged, so an unanswered request both fails and releases
    // the router.
    return r == UPNPCOMMAND_SUCCESS ? UPnPSuccess : failed(why, refusal("AddPortMapping", r));
}

QString RouterSession::removeMapping(const QString &port, const QString &protocol, QString *why)
{
    const std::optional<QByteArray> p = portText(port);
    if (!p)
        return failed(why, QStringLiteral("no valid port: \"%1\"").arg(port));
    if (!m_igd)
        return failed(why, noRouter(m_where));
    // Removal identifies the mapping by external port and protocol only.
    const int r = UPNP_DeletePortMapping(m_igd->controlUrl(), m_igd->serviceType(), p->constData(),
                                         protocol.toUtf8().constData(), nullptr);
    check(r);
    return r == UPNPCOMMAND_SUCCESS ? UPnPSuccess : failed(why, refusal("DeletePortMapping", r));
}

QString RouterSession::listMappings(QString *why)
{
    if (!m_igd)
        return failed(why, noRouter(m_where));
    QString list;
    // Entries are fetched by index 0, 1, 2 … until the router reports the end; after
    // MaxListedEntries the list gathered so far is returned.
    for (int index = 0; index < MaxListedEntries; ++index) {
        // Buffer sizes as miniupnpc documents them, with room to spare.
        char extPort[8]{}, intClient[48]{}, intPort[8]{}, protocol[8]{}, desc[96]{}, enabled[8]{},
            remoteHost[72]{}, duration[20]{};
        const int r = UPNP_GetGenericPortMappingEntry(m_igd->controlUrl(), m_igd->serviceType(),
                                                      QByteArray::number(index).constData(), extPort, intClient,
                                                      intPort, protocol, desc, enabled, remoteHost, duration);
        check(r);
        // Example: with two mappings, indexes 0 and 1 add lines and index 2 answers 713 or 714, so
        // both lines are returned; with none, index 0 ends the loop and "" is returned.
        if (r == EndOfArray || r == NoSuchEntry)
            return list;
        // Some routers end the list with another error; the first entry must come, though.
        if (r > 0 && index > 0)
            return list;
        // Reached for any error at index 0 other than the end codes, and for negative codes at any
        // index. A router lost partway through therefore fails the whole listing instead of
        // returning a part.
        if (r != UPNPCOMMAND_SUCCESS)
            return failed(why, refusal("GetGenericPortMappingEntry", r));
        list += mappingLine({QString::fromUtf8(desc), QString::fromUtf8(extPort), QString::fromUtf8(protocol),
                             QString::fromUtf8(intPort), QString::fromUtf8(intClient)});
    }
    return list;
}

QString UPnPAddMapping(const RouterLocation &router, const QString &port, const QString &internalClient,
                       const QString &protocol, const QString &description, QString *why)
{
    // A fresh session per call, so each one-off request searches for or fetches the description
    // again, and frees the Igd on return.
    RouterSession session;
    return session.open(router, why) ? session.addMapping(port, internalClient, protocol, description, why)
                                     : UPnPFailed;
}

QString UPnPRemoveMapping(const RouterLocation &router, const QString &port, const QString &protocol, QString *why)
{
    RouterSession session;
    return session.open(router, why) ? session.removeMapping(port, protocol, why) : UPnPFailed;
}

QString UPnPListMappings(const RouterLocation &router, QString *why)
{
    RouterSession session;
    return session.open(router, why) ? session.listMappings(why) : UPnPFailed;
}

} // namespace korvanet
