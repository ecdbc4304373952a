// The client behind a reverse proxy: which peers are believed and what is taken from
// their X-Forwarded-* headers.
#include "web/ForwardedClient.h"
#include "web/HttpRequest.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

const QString Setting = QStringLiteral("127.0.0.1, 10.0.0.0/8 ::1,fd00::/8  192.168.1.254/32");

TEST(TrustedProxies, ReadsAddressesAndBlocksAndReportsTheRest)
{
    // parse appends each entry it cannot read to this list, in input order, and keeps the entries
    // it can.
    QStringList bad;
    const TrustedProxies trusted = TrustedProxies::parse(
        QStringLiteral(" 127.0.0.1,,bogus 10.0.0.0/33 010.0.0.1 fe80::1%eth0 1.2.3.4/ 10/8 "
                       "[::1] ::ffff:172.16.0.0/108\t::ffff:192.0.2.9, 2001:db8::/32,"),
        &bad);
    EXPECT_EQ(bad, QStringList({"bogus", "10.0.0.0/33", "010.0.0.1", "fe80::1%eth0", "1.2.3.4/",
                                "10/8", "[::1]"}));
    const struct { const char *peer; bool trusted; } cases[] = {
        {"127.0.0.1", true},        {"127.0.0.2", false},
        {"::ffff:127.0.0.1", true}, {"::1", false},
        {"172.16.0.0", true},       {"172.31.255.255", true},
        {"172.32.0.0", false},      {"::ffff:172.20.0.1", true},
        {"192.0.2.9", true},        {"::ffff:192.0.2.9", true},
        {"2001:db8:ffff::1", true}, {"2001:db9::1", false},
        {"8.0.0.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trusted.contains(QHostAddress(QString::fromLatin1(c.peer))), c.trusted) << c.peer;
    EXPECT_FALSE(trusted.isEmpty());

    QStringList none;
    // A setting of separators only gives no entries and reports nothing. A default-constructed
    // TrustedProxies trusts no one, not even loopback.
    EXPECT_TRUE(TrustedProxies::parse(QStringLiteral(" , "), &none).isEmpty());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(TrustedProxies().contains(QHostAddress(QStringLiteral("127.0.0.1"))));
}

TEST(ForwardedClient, Table)
{
    const TrustedProxies trusted = TrustedProxies::parse(Setting);
    // With ":9" the host is 253 + 2 = 255 characters and is accepted. With ":99" it is 256 and
    // rejected, which puts the limit at 255 characters, port included.
    const QString longName(253, u'a');
    const struct
    {
        const char *name;
        // The connecting socket's address is the only one checked against the trusted set before
        // any header is read.
        const char *peer;
        // This is the connection's own state. Without a usable X-Forwarded-Proto, the scheme is
        // https over TLS and http otherwise.
        bool tls;
        QByteArray headers;  // raw header lines after "Host: own.example:8080"
        // An entry may carry a port from 1 to 65535, which is dropped, and IPv6 may be bracketed.
        // Any of these makes the entry unusable: port 0 or 65536, a bracketed IPv4, an unclosed
        // bracket, a leading-zero or shortened IPv4, or a zone index.
        const char *address; // what the program sees
        // The scheme comes from the last X-Forwarded-Proto value, case-insensitively, if it is
        // http or https. Any other last value is rejected even when an earlier one was valid
        // (badLastProto), and the connection's own scheme stays.
        const char *scheme;
        // The host comes from the last X-Forwarded-Host value, with an optional port, bracketed
        // IPv6 included. A value over 255 characters, with port 0, or containing markup characters
        // or a blank is rejected, and the request's own Host stays.
        QString host;
        // This is true only when at least one forwarded value was used. A trusted peer whose
        // headers are absent, empty or all rejected leaves it false, even where a chain was read.
        bool forwarded;
        bool ignoredSome = false; // a trusted proxy sent something unusable
    } cases[] = {
        // Untrusted peers: their headers are ignored whatever they say.
        {"untrusted", "203.0.113.9", false,
         "X-Forwarded-For: 10.0.0.2\r\nX-Forwarded-Proto: https\r\nX-Forwarded-Host: evil.example\r\n",
         "203.0.113.9", "http", "own.example:8080", false},
        {"untrustedTls", "203.0.113.9", true, "X-Forwarded-Proto: http\r\n",
         "203.0.113.9", "https", "own.example:8080", false},
        {"untrustedMapped", "::ffff:203.0.113.9", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "::ffff:203.0.113.9", "http", "own.example:8080", false},
        {"trustedWithoutHeaders", "127.0.0.1", false, "", "127.0.0.1", "http", "own.example:8080", false},
        {"emptyElementsOnly", "127.0.0.1", false, "X-Forwarded-For: , \r\nX-Forwarded-Proto:\r\n",
         "127.0.0.1", "http", "own.example:8080", false},
        // Chains: walking from the right past the trusted proxies.
        {"oneProxy", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"severalProxies", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7, 10.1.2.3,10.9.9.9\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"untrustedHopIsTheClient", "10.0.0.1", false,
         "X-Forwarded-For: 198.51.100.7, 203.0.113.1, 10.0.0.5\r\n",
         "203.0.113.1", "http", "own.example:8080", true},
        {"allTrustedTakesTheLeftmost", "10.0.0.1", false, "X-Forwarded-For: 10.0.0.7, 10.0.0.8\r\n",
         "10.0.0.7", "http", "own.example:8080", true},
        {"spoofedTrustedLeftmost", "127.0.0.1", false, "X-Forwarded-For: 127.0.0.1, 198.51.100.7\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"spoofedGarbageLeftmost", "127.0.0.1", false,
         "X-Forwarded-For: unknown, <script>, 10.0.0.1, 198.51.100.7\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"splitOverTwoLines", "127.0.0.1", false,
         "X-Forwarded-For: 198.51.100.7\r\nx-forwarded-for: 10.0.0.3\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        // An entry on the way that is no address: the peer stays the client.
        {"garbageLast", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7, unknown\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"garbageBetweenProxies", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7, bogus, 10.0.0.5\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        // Address forms.
        {"ipv4Port", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7:51234\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"ipv6", "::1", false, "X-Forwarded-For: 2001:db8::7, fd00::1\r\n",
         "2001:db8::7", "http", "own.example:8080", true},
        {"ipv6Bracketed", "::1", false, "X-Forwarded-For: [2001:db8::7]\r\n",
         "2001:db8::7", "http", "own.example:8080", true},
        {"ipv6BracketedPort", "fd12::9", false, "X-Forwarded-For: [2001:db8::7]:443\r\n",
         "2001:db8::7", "http", "own.example:8080", true},
        {"mappedPeer", "::ffff:10.0.0.1", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"mappedProxyInChain", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7, ::ffff:10.2.2.2\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"portZero", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7:0\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"portTooLarge", "127.0.0.1", false, "X-Forwarded-For: 198.51.100.7:65536\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"bracketedIpv4", "127.0.0.1", false, "X-Forwarded-For: [198.51.100.7]\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"unclosedBracket", "127.0.0.1", false, "X-Forwarded-For: [2001:db8::7\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"octalLooking", "127.0.0.1", false, "X-Forwarded-For: 010.0.0.1\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"shortIpv4", "127.0.0.1", false, "X-Forwarded-For: 127.1\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"zone", "127.0.0.1", false, "X-Forwarded-For: fe80::1%eth0\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        // CIDR edges.
        {"blockLastAddress", "10.255.255.255", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"pastBlockEnd", "11.0.0.0", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "11.0.0.0", "http", "own.example:8080", false},
        {"beforeBlockStart", "9.255.255.255", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "9.255.255.255", "http", "own.example:8080", false},
        {"slash32", "192.168.1.254", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "198.51.100.7", "http", "own.example:8080", true},
        {"besideSlash32", "192.168.1.253", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "192.168.1.253", "http", "own.example:8080", false},
        {"ipv6BlockEnd", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false,
         "X-Forwarded-For: 198.51.100.7\r\n", "198.51.100.7", "http", "own.example:8080", true},
        {"pastIpv6Block", "fe00::", false, "X-Forwarded-For: 198.51.100.7\r\n",
         "fe00::", "http", "own.example:8080", false},
        // The scheme: the last value, http or https only.
        {"https", "127.0.0.1", false, "X-Forwarded-Proto: https\r\n",
         "127.0.0.1", "https", "own.example:8080", true},
        {"upperCase", "127.0.0.1", false, "X-Forwarded-Proto: HTTPS\r\n",
         "127.0.0.1", "https", "own.example:8080", true},
        {"httpOverTls", "127.0.0.1", true, "X-Forwarded-Proto: http\r\n",
         "127.0.0.1", "http", "own.example:8080", true},
        {"lastProtoWins", "127.0.0.1", false, "X-Forwarded-Proto: http, https\r\n",
         "127.0.0.1", "https", "own.example:8080", true},
        {"badProto", "127.0.0.1", true, "X-Forwarded-Proto: ftp\r\n",
         "127.0.0.1", "https", "own.example:8080", false, true},
        {"badLastProto", "127.0.0.1", false, "X-Forwarded-Proto: https\r\nX-Forwarded-Proto: wss\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        // The host: the last value when it is a host.
        {"host", "127.0.0.1", false, "X-Forwarded-Host: radio.example.org\r\n",
         "127.0.0.1", "http", "radio.example.org", true},
        {"hostPort", "127.0.0.1", false, "X-Forwarded-Host: radio.example.org:8443\r\n",
         "127.0.0.1", "http", "radio.example.org:8443", true},
        {"hostIpv6", "127.0.0.1", false, "X-Forwarded-Host: [2001:db8::1]:8443\r\n",
         "127.0.0.1", "http", "[2001:db8::1]:8443", true},
        {"lastHostWins", "127.0.0.1", false, "X-Forwarded-Host: first.example, last.example\r\n",
         "127.0.0.1", "http", "last.example", true},
        {"longestHost", "127.0.0.1", false, "X-Forwarded-Host: " + longName.toLatin1() + ":9\r\n",
         "127.0.0.1", "http", longName + ":9", true},
        {"hostTooLong", "127.0.0.1", false, "X-Forwarded-Host: " + longName.toLatin1() + ":99\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"hostPortZero", "127.0.0.1", false, "X-Forwarded-Host: radio.example.org:0\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"hostMarkup", "127.0.0.1", false, "X-Forwarded-Host: a\"><script>x</script>\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        {"hostBlank", "127.0.0.1", false, "X-Forwarded-Host: radio example\r\n",
         "127.0.0.1", "http", "own.example:8080", false, true},
        // All three at once, through two proxies.
        {"allThree", "10.0.0.1", false,
         "X-Forwarded-For: 198.51.100.7, 127.0.0.1\r\nX-Forwarded-Proto: https\r\n"
         "X-Forwarded-Host: radio.example.org\r\n",
         "198.51.100.7", "https", "radio.example.org", true},
    };
    // Every request carries the same Host header, so the host falls back to own.example:8080
    // whenever no forwarded host is used.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequest request =
            parseRequest("GET / HTTP/1.1\r\nHost: own.example:8080\r\n" + c.headers + "\r\n");
        const ForwardedClient client =
            forwardedClient(trusted, QHostAddress(QString::fromLatin1(c.peer)), c.tls, request);
        EXPECT_EQ(client.address, QHostAddress(QString::fromLatin1(c.address)))
            << client.address.toString().toStdString();
        EXPECT_EQ(client.scheme, QString::fromLatin1(c.scheme));
        EXPECT_EQ(client.host, c.host);
        EXPECT_EQ(client.forwarded, c.forwarded);
        // ignored names headers that a trusted peer sent but that were not used. Headers from
        // untrusted peers never appear there, since they are not read at all.
        EXPECT_EQ(!client.ignored.isEmpty(), c.ignoredSome) << client.ignored.join(u'|').toStdString();
    }
}

// The log sees what was not used, printable and short: the header is the client's text.
TEST(ForwardedClient, NamesWhatItIgnoredPrintably)
{
    const HttpRequest request = parseRequest(
        "GET / HTTP/1.1\r\nX-Forwarded-For: 198.51.100.7, \x1b[31mred\r\nX-Forwarded-Proto: gopher\r\n"
        "X-Forwarded-Host: " + QByteArray(300, 'x') + " y\r\n\r\n");
    const ForwardedClient client = forwardedClient(TrustedProxies::parse(Setting),
                                                   QHostAddress(QStringLiteral("::1")), false, request);
    ASSERT_EQ(client.ignored.size(), 3);
    EXPECT_EQ(client.ignored[0], QStringLiteral("X-Forwarded-For \"198.51.100.7, ?[31mred\""));
    EXPECT_EQ(client.ignored[1], QStringLiteral("X-Forwarded-Proto \"gopher\""));
    // The 300 x's followed by " y" are cut to their first 100 characters, so a log line stays
    // short whatever the client sends.
    EXPECT_EQ(client.ignored[2], QStringLiteral("X-Forwarded-Host \"%1\"").arg(QString(100, u'x')));
}

// Raw bytes as they arrive, through the collector and the parser: the three headers are
// kept as sent, lines of one name joined, and nothing else of the request changes.
TEST(ForwardedClient, ThroughTheRequestParser)
{
    const QByteArray bytes =
        "POST /preset.asp HTTP/1.1\r\nHost: 192.168.1.10:8080\r\n"
        "x-forwarded-for: 127.0.0.1\r\n"
        "X-Forwarded-Forx: 203.0.113.66\r\n"
        "X-FORWARDED-FOR:198.51.100.7 ,  10.0.0.3\r\n"
        "X-Forwarded-Proto: https\r\n"
        "X-Forwarded-Host: radio.example.org:8443\r\n"
        "Content-Length: 6\r\n\r\nA1=594";
    RequestCollector collector;
    Collected state = Collected::Incomplete;
    // Bytes are fed five at a time so header lines and the body straddle chunk boundaries. The
    // loop stops as soon as add reports anything but Incomplete.
    for (qsizetype at = 0; at < bytes.size() && state == Collected::Incomplete; at += 5)
        state = collector.add(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(5, bytes.size() - at)));
    ASSERT_EQ(state, Collected::Complete);
    const HttpRequest request = parseRequest(collector.bytes());
    EXPECT_EQ(request.path, QStringLiteral("/preset.asp"));
    EXPECT_EQ(request.host, QStringLiteral("192.168.1.10:8080"));
    EXPECT_EQ(request.postData, QStringLiteral("A1=594"));
    // The three lines named X-Forwarded-For, in any letter case, are joined with ", " in arrival
    // order, keeping the spacing inside each value. X-Forwarded-Forx is another header and is not
    // included.
    EXPECT_EQ(request.forwardedFor, QStringLiteral("127.0.0.1, 198.51.100.7 ,  10.0.0.3"));
    EXPECT_EQ(request.forwardedProto, QStringLiteral("https"));
    EXPECT_EQ(request.forwardedHost, QStringLiteral("radio.example.org:8443"));

    const ForwardedClient client = forwardedClient(TrustedProxies::parse(Setting),
                                                   QHostAddress(QStringLiteral("10.0.0.1")), false, request);
    EXPECT_EQ(client.address, QHostAddress(QStringLiteral("198.51.100.7")));
    EXPECT_EQ(client.scheme, QStringLiteral("https"));
    EXPECT_EQ(client.host, QStringLiteral("radio.example.org:8443"));
    EXPECT_TRUE(client.forwarded);
    EXPECT_TRUE(client.ignored.isEmpty());

    // Without these headers the three fields stay empty, which the trustedWithoutHeaders case
    // treats as nothing forwarded.
    const HttpRequest plain = parseRequest("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(plain.forwardedFor.isEmpty());
    EXPECT_TRUE(plain.forwardedProto.isEmpty());
    EXPECT_TRUE(plain.forwardedHost.isEmpty());
}

} // namespace
