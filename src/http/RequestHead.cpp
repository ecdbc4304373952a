/*
 * Finds where an HTTP request head ends and splits it into lines, by strict or tolerant rules.
 * requestHeadLength searches for the blank line from an offset; RequestHeadEnd calls it as data
 * arrives, resuming each search a few bytes back and keeping the length once found; RequestHead
 * cuts the head at that length, splits on LF and matches header names line by line.
 */
#include "http/RequestHead.h"

namespace korvanet {
namespace {

constexpr QByteArrayView CrLfEnd("\r\n\r\n");
constexpr QByteArrayView LfEnd("\n\n");

// The longest end marker less one: an end may begin in bytes searched before.
constexpr qsizetype Overlap = CrLfEnd.size() - 1;

} // namespace

qsizetype requestHeadLength(QByteArrayView bytes, HeadRules rules, qsizetype from)
{
    const qsizetype crlf = bytes.indexOf(CrLfEnd, from);
    if (rules == HeadRules::Strict)
        return crlf >= 0 ? crlf + CrLfEnd.size() : -1;
    // The first end of either kind; "\n\r\n" is neither.
    const qsizetype lf = bytes.indexOf(LfEnd, from);
    // Example: in "a\n\nb\r\n\r\n" the LF end at 1 comes before the CR LF end at 4, giving length
    // 3.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + CrLfEnd.size();
    return lf >= 0 ? lf + LfEnd.size() : -1;
}

RequestHeadEnd::State RequestHeadEnd::update(QByteArrayView bytes)
{
    if (m_length < 0) {
        // Example: after 10 bytes searched the search restarts at 7, so a "\r\n\r\n" split across
        // two pieces is still found.
        m_length = requestHeadLength(bytes, m_rules, qMax<qsizetype>(0, m_searched - Overlap));
        m_searched = bytes.size();
    }
    if (m_length < 0)
        return bytes.size() > MaxHeadBytes ? State::TooLarge : State::Incomplete;
    return m_length > MaxHeadBytes ? State::TooLarge : State::Complete;
}

RequestHead::RequestHead(QByteArrayView head, HeadRules rules) : m_rules(rules)
{
    const qsizetype length = requestHeadLength(head, rules);
    const QByteArray text = (length >= 0 ? head.first(length) : head).toByteArray();
    QList<QByteArray> lines = text.split('\n');
    if (rules == HeadRules::Strict) {
        // The request line ends at CR LF; header lines start after any LF, as they
        // always have on the web port.
        const qsizetype lineEnd = text.indexOf("\r\n");
        m_requestLine = lineEnd >= 0 ? text.left(lineEnd) : text;
    } else {
        for (QByteArray &line : lines)
            line = line.trimmed();
        m_requestLine = lines.first();
    }
    m_headerLines = lines.mid(1);
}

std::optional<QByteArray> RequestHead::valueOf(const QByteArray &line, QByteArrayView name) const
{
    if (m_rules == HeadRules::Strict) {
        const qsizetype n = name.size();
        // The name must fill the line's start up to the colon; trimming the value also drops the
        // CR each strict line keeps from the split on LF.
        if (line.size() > n && line[n] == ':' && qstrnicmp(line.constData(), n, name.data(), n) == 0)
            return line.mid(n + 1).trimmed();
        return std::nullopt;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return line.mid(colon + 1).trimmed();
}

QList<QByteArray> RequestHead::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const QByteArray &line : m_headerLines)
        if (auto value = valueOf(line, name))
            found << *value;
    return found;
}

std::optional<QByteArray> RequestHead::value(QByteArrayView name) const
{
    for (const QByteArray &line : m_headerLines)
        if (auto value = valueOf(line, name))
            return value;
    return std::nullopt;
}

} // namespace korvanet
