#include "web/ForwardedClient.h"

#include <algorithm>
#include <optional>

namespace korvanet {
namespace {

using Block = std::pair<QHostAddress, int>;

constexpr qsizetype MaxForwardedHost = 255;
constexpr qsizetype MaxShown = 100;

bool isMapped(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
        && address.isInSubnet(QHostAddress(QStringLiteral("::ffff:0.0.0.0")), 96);
}

// A block of IPv4-mapped addresses is the IPv4 block it maps, so that both forms of
// one peer match the same entries.
Block plain(const Block &block)
{
    if (isMapped(block.first) && block.second >= 96)
        return {QHostAddress(block.first.toIPv4Address()), block.second - 96};
    return block;
}

// Qt also reads "127.1", "0x7f.0.0.1" and "010.0.0.1" (octal: 8.0.0.1); nobody writes
// those for an address, so only a plain dotted quad or an IPv6 text without zone is one.
QHostAddress strictAddress(QStringView text)
{
    constexpr QStringView allowed = u"0123456789abcdefABCDEF:.";
    if (!std::ranges::all_of(text, [&](QChar c) { return allowed.contains(c); }))
        return {};
    const QHostAddress address(text.toString());
    if (address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() != text)
        return {};
    return address;
}

std::optional<Block> parseEntry(QStringView entry)
{
    const qsizetype slash = entry.indexOf(u'/');
    const QHostAddress address = strictAddress(slash < 0 ? entry : entry.first(slash));
    if (address.isNull())
        return std::nullopt;
    if (slash < 0)
        return plain({address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128});
    const Block block = QHostAddress::parseSubnet(entry.toString());
    if (block.second < 0)
        return std::nullopt;
    return plain(block);
}

// ":1" to ":65535", or nothing.
bool isPortOrNothing(QStringView rest)
{
    if (rest.isEmpty())
        return true;
    const QStringView digits = rest.sliced(1);
    if (rest.front() != u':' || digits.isEmpty() || digits.size() > 5
        || !std::ranges::all_of(digits, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const int port = digits.toInt();
    return port >= 1 && port <= 65535;
}

// An X-Forwarded-For entry: "192.0.2.1", "192.0.2.1:5060", "2001:db8::1", "[2001:db8::1]"
// or "[2001:db8::1]:5060"; null for anything else ("unknown", names, zones).
QHostAddress forwardedAddress(QStringView entry)
{
    QStringView text = entry;
    bool bracketed = false;
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0 || !isPortOrNothing(entry.sliced(close + 1)))
            return {};
        text = entry.sliced(1, close - 1);
        bracketed = true;
    } else if (entry.count(u':') == 1) { // more colons: IPv6 without port
        const qsizetype colon = entry.indexOf(u':');
        if (!isPortOrNothing(entry.sliced(colon)))
            return {};
        text = entry.first(colon);
    }
    const QHostAddress address = strictAddress(text);
    if (bracketed && address.protocol() != QAbstractSocket::IPv6Protocol)
        return {};
    return address;
}

// The elements of a list header, trimmed, without the empty ones HTTP lets a sender add.
QList<QStringView> elements(const QString &list)
{
    QList<QStringView> found;
    for (const QStringView element : QStringView(list).split(u','))
        if (!element.trimmed().isEmpty())
            found << element.trimmed();
    return found;
}

// The client named by the proxies' chain; null when an entry on the way is no address.
QHostAddress namedClient(const TrustedProxies &trusted, const QList<QStringView> &chain)
{
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const QHostAddress address = forwardedAddress(chain[i]);
        if (address.isNull() || !trusted.contains(address) || i == 0)
            return address;
    }
    return {};
}

bool isForwardedHost(QStringView host)
{
    // isHostValue takes port 0 too, which no link can name.
    const qsizetype colon = host.lastIndexOf(u':');
    const bool portZero = colon > host.lastIndexOf(u']') && host.sliced(colon + 1).toInt() == 0;
    return host.size() <= MaxForwardedHost && isHostValue(host) && !portZero;
}

// A header's value as the log may show it: printable ASCII, cut short.
QString shown(const char *name, const QString &value)
{
    QString text = value.left(MaxShown);
    for (QChar &c : text)
        if (c < u' ' || c > u'~')
            c = u'?';
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(name), text);
}

} // namespace

TrustedProxies TrustedProxies::parse(const QString &setting, QStringList *badEntries)
{
    TrustedProxies proxies;
    const QString entries = QString(setting).replace(u',', u' ').simplified();
    for (const QString &entry : entries.split(u' ', Qt::SkipEmptyParts)) {
        if (const std::optional<Block> block = parseEntry(entry))
            proxies.m_blocks << *block;
        else if (badEntries)
            *badEntries << entry;
    }
    return proxies;
}

bool TrustedProxies::contains(const QHostAddress &peer) const
{
    const QHostAddress address = plain({peer, 128}).first;
    return std::ranges::any_of(m_blocks, [&](const Block &block) {
        return address.isInSubnet(block.first, block.second);
    });
}

ForwardedClient forwardedClient(const TrustedProxies &trusted, const QHostAddress &peer,
                                bool connectionIsTls, const HttpRequest &request)
{
    ForwardedClient client{peer, connectionIsTls ? QStringLiteral("https") : QStringLiteral("http"),
                           request.host, false, {}};
    if (!trusted.contains(peer))
        return client;

    if (const QList<QStringView> chain = elements(request.forwardedFor); !chain.isEmpty()) {
        if (const QHostAddress address = namedClient(trusted, chain); !address.isNull()) {
            client.address = address;
            client.forwarded = true;
        } else {
            client.ignored << shown("X-Forwarded-For", request.forwardedFor);
        }
    }
    if (const QList<QStringView> protos = elements(request.forwardedProto); !protos.isEmpty()) {
        const QString proto = protos.last().toString().toLower();
        if (proto == QLatin1String("http") || proto == QLatin1String("https")) {
            client.scheme = proto;
            client.forwarded = true;
        } else {
            client.ignored << shown("X-Forwarded-Proto", request.forwardedProto);
        }
    }
    if (const QList<QStringView> hosts = elements(request.forwardedHost); !hosts.isEmpty()) {
        if (isForwardedHost(hosts.last())) {
            client.host = hosts.last().toString();
            client.forwarded = true;
        } else {
            client.ignored << shown("X-Forwarded-Host", request.forwardedHost);
        }
    }
    return client;
}

} // namespace korvanet
