#pragma once

#include <QHostAddress>
#include <QString>

namespace korvanet {

// The LAN-only filter: with "Options"/"Internet" exactly "0" only 192.168.x.x and
// 172.16.x.x to 172.31.x.x clients are served; any other value serves everybody.
bool isServedByLanFilter(const QString &internetOption, const QString &remoteAddress);

// An address of the home network: loopback, 10/8, 172.16/12, 192.168/16, 169.254/16,
// and IPv6 loopback, link-local (fe80::/10) and unique-local (fc00::/7) addresses;
// an IPv4 address mapped into IPv6 counts as itself.
bool isHomeAddress(const QHostAddress &address);

} // namespace korvanet
