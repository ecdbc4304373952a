#pragma once

#include <QHostAddress>
#include <QString>

namespace korvanet {

// An address as people read it: IPv4 in dotted form, also when the socket saw it
// as an IPv4-mapped IPv6 address.
inline QString addressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace korvanet
