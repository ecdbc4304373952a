#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// The computer's own IPv4 addresses, as the address display needs them.

// First IPv4 address of each network interface that is up, in interface order.
QStringList interfaceFirstAddresses();
// Every IPv4 address of the machine, loopback first, as an address table lists them.
QStringList addressTable();

// The LAN address: the first interface address that begins with "192" or "172";
// "Failed" when there is none (10.x.x.x addresses are not taken).
QString GetLanAddress(const QStringList &firstAddresses);
QString GetLanAddress();

// The best public-looking address of the table (empty when there is none).
QString GetTableAddress(const QStringList &table);
QString GetTableAddress();

// Addresses that cannot be the internet address: 192.168.*, 127*, 169*,
// "172.16" … "172.31" compared as text, "0.0.0.0" and the empty text.
bool isPrivateCandidate(const QString &address);

} // namespace korvanet
