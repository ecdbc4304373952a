#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace korvanet {

// A request head, up to and with its blank line, may be this long; a connection that
// sends more is closed.
constexpr qsizetype MaxHeadBytes = 64 * 1024;

// How a port reads a request head. The web port takes CR LF line ends and header
// names right before their colon. The streaming port reads old players tolerantly:
// a bare LF ends a line too, blanks around a line and its header name are allowed.
enum class HeadRules { Strict, Tolerant };

// Length of the head at the start of `bytes`, with its blank line; -1 while that line
// has not arrived. The search starts at `from` (bytes before it were searched already).
qsizetype requestHeadLength(QByteArrayView bytes, HeadRules rules, qsizetype from = 0);

// Finds where a head ends as its bytes arrive in pieces, each piece searched once.
class RequestHeadEnd
{
public:
    enum class State { Incomplete, Complete, TooLarge };

    explicit RequestHeadEnd(HeadRules rules) : m_rules(rules) {}

    // `bytes`: everything received so far, earlier bytes unchanged since the last call.
    State update(QByteArrayView bytes);
    // Once complete: the head's length with its blank line.
    qsizetype length() const { return m_length; }

private:
    HeadRules m_rules;
    qsizetype m_searched = 0;
    qsizetype m_length = -1;
};

// The lines of a head: the request line and the header lines after it.
class RequestHead
{
public:
    // `head`: the head, with or without its blank line and whatever follows it.
    RequestHead(QByteArrayView head, HeadRules rules);

    // Line ends and, by the tolerant rules, blanks around it removed.
    const QByteArray &requestLine() const { return m_requestLine; }
    // Trimmed values of every header named `name` (given without colon), in order.
    // Names match without case and only at a line's start.
    QList<QByteArray> values(QByteArrayView name) const;
    std::optional<QByteArray> value(QByteArrayView name) const;

private:
    std::optional<QByteArray> valueOf(const QByteArray &line, QByteArrayView name) const;

    HeadRules m_rules;
    QByteArray m_requestLine;
    QList<QByteArray> m_headerLines;
};

} // namespace korvanet
