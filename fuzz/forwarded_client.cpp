// The client behind a reverse proxy: request bytes are read as a request and its
// X-Forwarded-* headers weighed for a peer that is, or is not, a trusted proxy.
#include "FuzzSupport.h"

#include "web/ForwardedClient.h"
#include "web/HttpRequest.h"

#include <array>

using namespace korvanet;
using namespace korvanet::fuzz;

namespace {

bool isPrintable(const QString &text)
{
    for (const QChar c : text)
        if (c < u' ' || c > u'~')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const TrustedProxies trusted =
        TrustedProxies::parse(QStringLiteral("127.0.0.1, 10.0.0.0/8 ::1,fd00::/8 192.168.1.254/32"));
    static const std::array<QHostAddress, 8> peers = {
        QHostAddress(QStringLiteral("127.0.0.1")),       QHostAddress(QStringLiteral("10.1.2.3")),
        QHostAddress(QStringLiteral("::1")),             QHostAddress(QStringLiteral("::ffff:10.0.0.9")),
        QHostAddress(QStringLiteral("fd00::5")),         QHostAddress(QStringLiteral("203.0.113.9")),
        QHostAddress(QStringLiteral("::ffff:192.0.2.1")), QHostAddress(QStringLiteral("2001:db8::1")),
    };
    // The first byte picks the peer and whether the connection is TLS.
    const QHostAddress &peer = peers[data[0] & 7];
    const bool tls = data[0] & 8;
    const HttpRequest request = parseRequest(bytesOf(data + 1, size - 1));
    // A bare CR stays in a value (the web port ends lines at LF); whatever is taken from
    // a value is checked below.
    for (const QString *raw : {&request.forwardedFor, &request.forwardedProto, &request.forwardedHost})
        require(!raw->contains(u'\n'), "a header value is one line");

    const ForwardedClient client = forwardedClient(trusted, peer, tls, request);
    const QString own = tls ? QStringLiteral("https") : QStringLiteral("http");
    require(!client.address.isNull(), "there is always a client address");
    require(client.scheme == QLatin1String("http") || client.scheme == QLatin1String("https"),
            "the scheme is http or https");
    require(client.host.isEmpty() || (isHostValue(client.host) && client.host.size() <= 255),
            "the host is a host value");
    if (!trusted.contains(peer))
        require(!client.forwarded && client.ignored.isEmpty(), "an untrusted peer's headers are ignored");
    if (!client.forwarded)
        require(client.address == peer && client.scheme == own && client.host == request.host,
                "without a believed header the connection speaks for itself");
    if (client.address != peer)
        require(!request.forwardedFor.isEmpty(), "another client is named by X-Forwarded-For");
    for (const QString &note : client.ignored)
        require(isPrintable(note) && note.size() < 200, "the log's notes are short and printable");

    // The setting's reader takes any text too.
    QStringList bad;
    const TrustedProxies fromText = TrustedProxies::parse(request.forwardedFor, &bad);
    require(!fromText.isEmpty() || !fromText.contains(peer), "an empty list trusts nobody");
    return 0;
}
