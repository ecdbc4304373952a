#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace korvanet {

// The router's static port mappings over UPnP (miniupnpc). Every call blocks until
// the router has answered or timed out, which takes seconds when no router is
// there: call these on the router thread only, never on the main thread.

// Where the router's description is: its URL, or found by SSDP discovery when empty.
struct RouterLocation
{
    QString rootDescUrl;

    QString describe() const;
    bool operator==(const RouterLocation &) const = default;
};

// One mapping as the router lists it.
struct MappingEntry
{
    QString description;
    QString externalPort;
    QString protocol;
    QString internalPort;
    QString internalClient;
};

// "Description:<d> ExternalPort:<p> Protocol:<p> InternalPort:<p> InternalClient:<a>" CR LF.
QString mappingLine(const MappingEntry &entry);

// The router's WAN connection service, found once and kept for the session: a search
// costs seconds of multicast (an exit has no time for it), a kept router none. A
// request the router does not answer at all lets it go, so the next batch finds it
// afresh (it may have restarted on another port or address); a refusal is an answer.
// Router thread only, except holdsRouter().
class RouterSession
{
public:
    RouterSession();
    ~RouterSession();
    RouterSession(const RouterSession &) = delete;
    RouterSession &operator=(const RouterSession &) = delete;

    // Begins a batch of requests: the router held since an earlier batch, or found
    // now. false, with the reason in `why`, when there is none.
    bool open(const RouterLocation &where, QString *why = nullptr);

    // Each returns "Success" or "Failed"; `why` (when given) receives the reason of a failure.
    // Adds an enabled mapping with the same external and internal port, for good.
    QString addMapping(const QString &port, const QString &internalClient, const QString &protocol,
                       const QString &description, QString *why = nullptr);
    QString removeMapping(const QString &port, const QString &protocol, QString *why = nullptr);
    // Every mapping, one mappingLine() each in the router's order; "" when there is none,
    // "Failed" on any error.
    QString listMappings(QString *why = nullptr);

    // Whether the next batch goes without a search or a fetch of the description. Any thread.
    bool holdsRouter() const { return m_holding.load(); }

    // How long a search listens for routers' answers.
    static constexpr int SearchListenMs = 2000;
    // What a router that answers takes for one request, and for being found by a
    // search (the listening, then its description and its status).
    static constexpr int RequestMs = 1500;
    static constexpr int SearchMs = SearchListenMs + 2 * RequestMs;

private:
    class Igd;
    // A request that got no answer at all: the next open() finds the router again.
    void check(int code);

    std::unique_ptr<Igd> m_igd;
    RouterLocation m_where;
    std::atomic<bool> m_holding = false;
};

// One-off requests, each finding the router first.
QString UPnPAddMapping(const RouterLocation &router, const QString &port, const QString &internalClient,
                       const QString &protocol, const QString &description, QString *why = nullptr);
QString UPnPRemoveMapping(const RouterLocation &router, const QString &port, const QString &protocol,
                          QString *why = nullptr);
QString UPnPListMappings(const RouterLocation &router, QString *why = nullptr);

inline const QString UPnPSuccess = QStringLiteral("Success");
inline const QString UPnPFailed = QStringLiteral("Failed");

} // namespace korvanet
