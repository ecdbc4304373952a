#pragma once

#include "web/HttpRequest.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvanet {

// Behind a reverse proxy every request comes from the proxy; the proxy names the client,
// the scheme and the host it was asked for in X-Forwarded-* headers. Anybody can send
// those headers, so they are believed only from the proxies the user names.

// The peers whose forwarded headers are believed: single addresses or CIDR blocks, IPv4
// or IPv6 ("127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8"). An IPv4-mapped IPv6 peer
// (::ffff:10.0.0.1, as a dual-stack socket shows an IPv4 one) matches the IPv4 entries.
class TrustedProxies
{
public:
    // Entries separated by commas and/or blanks. Entries that name no address or block
    // (IPv4 must be a plain dotted quad: "010.0.0.1" would read as octal) are skipped and
    // added, as written, to `badEntries` for the log.
    static TrustedProxies parse(const QString &setting, QStringList *badEntries = nullptr);

    bool contains(const QHostAddress &peer) const;
    bool isEmpty() const { return m_blocks.isEmpty(); }

private:
    QList<std::pair<QHostAddress, int>> m_blocks; // address and prefix length
};

struct ForwardedClient
{
    QHostAddress address;
    QString scheme;          // "http" or "https"
    QString host;            // the Host for absolute links; empty when there is none
    bool forwarded = false;  // a trusted proxy's header gave at least one of the three
    QStringList ignored;     // what a trusted proxy sent that could not be used, for the log
};

// The client as the program must see it. From a trusted peer:
// - the address from X-Forwarded-For, walking from the right past the entries that are
//   trusted proxies themselves: the first other one is the client (the leftmost when all
//   are trusted). The entries left of it are the client's own words and are not read, so
//   spoofed ones change nothing. An entry on the way that is no address ("1.2.3.4",
//   "1.2.3.4:port", "::1", "[::1]", "[::1]:port") makes the header unusable: the peer
//   stays the client.
// - the scheme from the last X-Forwarded-Proto value, "http" or "https" in any case;
//   else the connection's own.
// - the host from the last X-Forwarded-Host value when it is a host[:port] (see
//   isHostValue, port 1-65535, at most 255 characters); else the request's Host.
// From any other peer: the peer, its connection's scheme and Host, forwarded = false.
ForwardedClient forwardedClient(const TrustedProxies &trusted, const QHostAddress &peer,
                                bool connectionIsTls, const HttpRequest &request);

} // namespace korvanet
