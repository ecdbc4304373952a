#pragma once

#include <QString>

namespace korvanet::test {

// For tests whose traffic must not reach any real network (SSDP multicast): a network
// namespace of the test's own, holding loopback (multicast routed to it) and a veth
// pair "lan0"/"lan1" whose ends both stay inside, lan0 with the LAN address below.
//
// Whether the current test runs inside such a namespace. When it does not, the test
// runs again in a new one (its outcome passed on here) or is skipped where no
// namespace can be made; the caller then returns. Inside, it is false (with a
// failure) when any link could lead out of the namespace.
bool inOwnNetwork();

// The program's LAN address inside (lan0's).
inline const QString OwnNetworkLanAddress = QStringLiteral("192.168.77.2");

} // namespace korvanet::test
