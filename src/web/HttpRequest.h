#pragma once

#include "http/RequestHead.h"
#include "web/RequestSite.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace korvanet {

// Beyond this body size (and MaxHeadBytes for the head) a connection is closed
// instead of collected further.
constexpr qsizetype MaxBodyBytes = 1024 * 1024;

enum class Collected { Incomplete, Complete, TooLarge };

// Collects the bytes of one request as they arrive: a POST is complete once its body
// reaches Content-Length, anything else once the text ends with the empty line. The
// head is read once, when its empty line has arrived; later pieces only count.
class RequestCollector
{
public:
    // Adds the next piece; what the request is now.
    Collected add(QByteArrayView piece);
    const QByteArray &bytes() const { return m_bytes; }
    // The head's length with its empty line once that has arrived, else -1.
    qsizetype headLength() const { return m_headLength; }
    // How often the head was read for the method and body length (a seam for tests).
    int headReads() const { return m_headReads; }

private:
    void readHead();
    Collected state() const;

    QByteArray m_bytes;
    RequestHeadEnd m_headEnd{HeadRules::Strict};
    qsizetype m_headLength = -1;    // up to and with the empty line; -1 until it has arrived
    std::optional<qint64> m_wanted; // the body length a POST announces; none for other methods
    int m_headReads = 0;
};

// "bytes=100-" starts at 100; "bytes=-500" asks for the last 500 bytes.
struct RangeStart
{
    bool fromEnd = false;
    qint64 value = 0;
};

struct HttpRequest
{
    QString method;          // lower case as sent: "get", "post", ...
    QString path;            // empty for methods other than GET and POST
    QString host;            // trimmed Host value, empty without one or when it is no host
    bool hasAuthorization = false;
    QString basicCredentials; // the Base64 text after "Basic"
    QString postData;        // trimmed body of a POST, empty otherwise
    std::optional<RangeStart> range;
    QString otherSite;       // the other site whose page made the request; see otherSite()
    RequestOrigin origin;    // what otherSite was decided from
    // What a reverse proxy says of the client, as sent: the lines of one name joined with
    // ", ", empty without any. Believed from a trusted proxy only; see ForwardedClient.h.
    QString forwardedFor;
    QString forwardedProto;
    QString forwardedHost;
};

// A host name, IPv4 address or bracketed IPv6 address, with an optional port. Anything
// else (quotes, CR, spaces, markup) would land in a Location line, a realm or a page.
bool isHostValue(QStringView host);

// Reads a complete request by the strict head rules; `scheme` is the connection's
// ("https" over TLS), which the request's own origin has.
HttpRequest parseRequest(const QByteArray &collected, QLatin1StringView scheme = QLatin1StringView("http"));

// The 0-based offset where the answer starts for a file of `size` bytes.
qint64 startOffset(const std::optional<RangeStart> &range, qint64 size);

} // namespace korvanet
