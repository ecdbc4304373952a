#include "web/HttpRequest.h"

#include "base/ShiftJis.h"
#include "web/RequestSite.h"

namespace korvanet {
namespace {

bool startsWithNoCase(const QByteArray &text, const char *prefix)
{
    const qsizetype n = qstrlen(prefix);
    return text.size() >= n && qstrnicmp(text.constData(), prefix, n) == 0;
}

// The number at the start of `text` after blanks; 0 when there is none.
qint64 leadingNumber(const QByteArray &text)
{
    qint64 value = 0;
    for (char c : text.trimmed()) {
        if (c < '0' || c > '9')
            break;
        if (value > (qint64(1) << 50))
            return value; // absurd already; the size check refuses it
        value = value * 10 + (c - '0');
    }
    return value;
}

bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.size() <= 18;
}

std::optional<RangeStart> parseRange(const QByteArray &value)
{
    const qsizetype eq = value.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    const qsizetype dash = value.indexOf('-', eq);
    if (dash < 0)
        return std::nullopt;
    const QByteArray start = value.mid(eq + 1, dash - eq - 1).trimmed();
    if (allDigits(start))
        return RangeStart{false, start.toLongLong()};
    if (start.isEmpty()) {
        QByteArray suffix = value.mid(dash + 1).trimmed();
        const qsizetype comma = suffix.indexOf(',');
        if (comma >= 0)
            suffix = suffix.left(comma).trimmed();
        if (allDigits(suffix))
            return RangeStart{true, suffix.toLongLong()};
    }
    return std::nullopt; // not understood: the whole file is sent
}

bool isPort(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return digits.toInt() <= 65535;
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Also covers IPv4 addresses.
bool isHostName(QStringView name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (QChar c : name)
        if (!isAsciiAlnum(c) && c != u'-' && c != u'.')
            return false;
    return true;
}

bool isBracketedIpv6(QStringView text)
{
    if (text.size() < 4 || text.front() != u'[' || text.back() != u']')
        return false;
    for (QChar c : text.sliced(1, text.size() - 2))
        if (!isHexDigit(c) && c != u':' && c != u'.')
            return false;
    return true;
}

// A list header sent on several lines reads as one line with ", " between them.
QString joinedValues(const RequestHead &head, QByteArrayView name)
{
    return QString::fromLatin1(head.values(name).join(", "));
}

} // namespace

bool isHostValue(QStringView host)
{
    qsizetype nameEnd = host.size();
    if (host.startsWith(u'[')) {
        nameEnd = host.indexOf(u']') + 1;
        if (nameEnd == 0 || !isBracketedIpv6(host.first(nameEnd)))
            return false;
    } else if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        nameEnd = colon;
    }
    if (nameEnd < host.size() && (host[nameEnd] != u':' || !isPort(host.sliced(nameEnd + 1))))
        return false;
    return host.startsWith(u'[') || isHostName(host.first(nameEnd));
}

Collected RequestCollector::add(QByteArrayView piece)
{
    m_bytes.append(piece);
    if (m_headLength < 0) {
        switch (m_headEnd.update(m_bytes)) {
        case RequestHeadEnd::State::Incomplete:
            return Collected::Incomplete;
        case RequestHeadEnd::State::TooLarge:
            return Collected::TooLarge;
        case RequestHeadEnd::State::Complete:
            readHead();
            break;
        }
    }
    return state();
}

void RequestCollector::readHead()
{
    ++m_headReads;
    m_headLength = m_headEnd.length();
    if (startsWithNoCase(m_bytes, "post")) {
        const auto value = RequestHead(m_bytes, HeadRules::Strict).value("content-length");
        m_wanted = value ? leadingNumber(*value) : 0;
    }
}

Collected RequestCollector::state() const
{
    const qsizetype bodyLength = m_bytes.size() - m_headLength;
    if (m_wanted) {
        if (*m_wanted > MaxBodyBytes || bodyLength > MaxBodyBytes)
            return Collected::TooLarge;
        return bodyLength >= *m_wanted ? Collected::Complete : Collected::Incomplete;
    }
    if (bodyLength > MaxBodyBytes)
        return Collected::TooLarge;
    return m_bytes.endsWith("\r\n\r\n") ? Collected::Complete : Collected::Incomplete;
}

HttpRequest parseRequest(const QByteArray &collected, QLatin1StringView scheme)
{
    HttpRequest request;
    const qsizetype headLength = requestHeadLength(collected, HeadRules::Strict);
    const RequestHead head(collected, HeadRules::Strict);

    const QByteArray &requestLine = head.requestLine();
    const qsizetype firstBlank = requestLine.indexOf(' ');
    request.method = QString::fromLatin1(requestLine.left(firstBlank)).toLower();
    if (request.method == QLatin1String("get") || request.method == QLatin1String("post")) {
        const QByteArray rest = requestLine.mid(firstBlank + 1);
        const qsizetype nextBlank = rest.indexOf(' ');
        request.path = fromShiftJis(nextBlank >= 0 ? rest.left(nextBlank) : rest).trimmed();
    }
    if (request.method == QLatin1String("post") && headLength >= 0)
        request.postData = fromShiftJis(collected.mid(headLength)).trimmed();

    if (const auto host = head.value("host"); host && isHostValue(QString::fromLatin1(*host)))
        request.host = QString::fromLatin1(*host);
    if (const auto authorization = head.value("authorization")) {
        request.hasAuthorization = true;
        const qsizetype basic = authorization->toLower().indexOf("basic");
        if (basic >= 0)
            request.basicCredentials =
                QString::fromLatin1(authorization->mid(basic + 5)).trimmed();
    }
    if (const auto range = head.value("range"))
        request.range = parseRange(*range);
    request.origin = requestOrigin(head);
    request.otherSite = otherSite(request.origin, request.host, scheme);
    request.forwardedFor = joinedValues(head, "x-forwarded-for");
    request.forwardedProto = joinedValues(head, "x-forwarded-proto");
    request.forwardedHost = joinedValues(head, "x-forwarded-host");
    return request;
}

qint64 startOffset(const std::optional<RangeStart> &range, qint64 size)
{
    if (!range)
        return 0;
    if (range->fromEnd)
        return qMax<qint64>(0, size - range->value);
    return range->value;
}

} // namespace korvanet
