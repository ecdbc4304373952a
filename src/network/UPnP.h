#pragma once

#include <QString>

namespace korvanet {

// The router's static port mappings over UPnP (miniupnpc). Every call asks the
// router afresh and blocks until it has answered or timed out, which takes
// seconds when no router is there: call these on the router thread only, never
// on the main thread.

// Where the router's description is: its URL, or found by SSDP discovery when empty.
struct RouterLocation
{
    QString rootDescUrl;

    QString describe() const;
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

// Each returns "Success" or "Failed"; `why` (when given) receives the reason of a failure.
// Adds an enabled mapping with the same external and internal port, for good.
QString UPnPAddMapping(const RouterLocation &router, const QString &port, const QString &internalClient,
                       const QString &protocol, const QString &description, QString *why = nullptr);
QString UPnPRemoveMapping(const RouterLocation &router, const QString &port, const QString &protocol,
                          QString *why = nullptr);
// Every mapping, one mappingLine() each in the router's order; "" when there is none,
// "Failed" on any error.
QString UPnPListMappings(const RouterLocation &router, QString *why = nullptr);

inline const QString UPnPSuccess = QStringLiteral("Success");
inline const QString UPnPFailed = QStringLiteral("Failed");

} // namespace korvanet
