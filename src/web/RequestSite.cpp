#include "web/RequestSite.h"

#include <QUrl>

namespace korvanet {
namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

// "scheme://host[:port]" of an absolute URL; empty when the text is none. Only the
// part up to the path is read: what follows never changes the origin, and a query
// the browser left partly unencoded must not make our own page unreadable.
QString originOf(QString url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return {};
    for (const QChar end : {u'/', u'?', u'#'})
        if (const qsizetype at = url.indexOf(end, schemeEnd + 3); at >= 0)
            url.truncate(at);
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return {};
    const QString scheme = parsed.scheme().toLower();
    QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = parsed.port(defaultPort(scheme));
    const QString portText = port == defaultPort(scheme) ? QString() : u':' + QString::number(port);
    return (scheme + QLatin1String("://") + host + portText).left(MaxSiteText);
}

// What the log shows of a value that names no origin.
QString shown(const QByteArray &value)
{
    QString text;
    for (const char c : value.left(MaxSiteText))
        text += c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : u'?';
    return text;
}

} // namespace

RequestOrigin requestOrigin(const RequestHead &head)
{
    // The Origin wins: a browser sends it where it matters and the Referer may be cut.
    for (const char *name : {"origin", "referer"}) {
        const std::optional<QByteArray> value = head.value(name);
        if (!value || value->isEmpty())
            continue;
        const QString origin = originOf(QString::fromLatin1(*value));
        return origin.isEmpty() ? RequestOrigin{shown(*value), false, {}} : RequestOrigin{origin, true, {}};
    }
    // "same-site" is another origin too: another port or another name of the same domain.
    if (const auto fetchSite = head.value("sec-fetch-site")) {
        const QByteArray site = fetchSite->toLower();
        if (site == "cross-site" || site == "same-site")
            return {{}, false, QStringLiteral("an unnamed site (Sec-Fetch-Site: %1)").arg(QLatin1String(site))};
    }
    return {};
}

QString otherSite(const RequestOrigin &origin, const QString &host, QLatin1StringView scheme)
{
    if (!origin.fetchSite.isEmpty())
        return origin.fetchSite;
    if (!origin.named)
        return origin.origin;
    const QString own = host.isEmpty() ? QString() : originOf(scheme + QLatin1String("://") + host);
    return !own.isEmpty() && origin.origin == own ? QString() : origin.origin;
}

QString otherSite(const RequestHead &head, const QString &host, QLatin1StringView scheme)
{
    return otherSite(requestOrigin(head), host, scheme);
}

} // namespace korvanet
