// The request-head reader both ports use: where a head ends, its size limit, and
// its lines and header names, by the strict (web) and tolerant (stream) rules.
#include "http/RequestHead.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

constexpr qsizetype Incomplete = -1;
constexpr qsizetype TooLarge = -2;

// A head of exactly `length` bytes (with its blank line), CR LF line ends.
QByteArray headOf(qsizetype length)
{
    const QByteArray start = "GET / HTTP/1.1\r\nX: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(length - start.size() - end.size(), 'a') + end;
}

// What the head's end is after the bytes arrived in pieces of `pieceSize`: its
// length, Incomplete or TooLarge.
qsizetype endInPieces(const QByteArray &bytes, HeadRules rules, qsizetype pieceSize)
{
    RequestHeadEnd end(rules);
    QByteArray arrived;
    RequestHeadEnd::State state = RequestHeadEnd::State::Incomplete;
    for (qsizetype at = 0; state == RequestHeadEnd::State::Incomplete && at < bytes.size(); at += pieceSize) {
        arrived += bytes.mid(at, pieceSize);
        state = end.update(arrived);
    }
    switch (state) {
    case RequestHeadEnd::State::Incomplete:
        return Incomplete;
    case RequestHeadEnd::State::TooLarge:
        return TooLarge;
    case RequestHeadEnd::State::Complete:
        return end.length();
    }
    return Incomplete;
}

TEST(RequestHeadEnd, Table)
{
    const QByteArray overLimit = headOf(MaxHeadBytes + 1);
    const struct
    {
        const char *name;
        QByteArray bytes;
        qsizetype strict;   // length, Incomplete or TooLarge
        qsizetype tolerant;
    } cases[] = {
        {"crlf", "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27, 27},
        {"bareLf", "GET / HTTP/1.0\nHost: a\n\nbody", Incomplete, 24},
        {"crlfThenBareLf", "GET / HTTP/1.0\r\nHost: a\n\n", Incomplete, 25},
        {"crlfThenLf", "GET / HTTP/1.0\r\nHost: a\r\n\n", Incomplete, 26},
        {"lfThenCrlfIsNoEnd", "GET / HTTP/1.0\nHost: a\n\r\n", Incomplete, Incomplete},
        {"firstEndCounts", "GET / HTTP/1.0\n\nX: a\r\n\r\n", 24, 16},
        {"noBlankLine", "GET / HTTP/1.1\r\nHost: a\r\n", Incomplete, Incomplete},
        {"nothing", "", Incomplete, Incomplete},
        {"atLimit", headOf(MaxHeadBytes), MaxHeadBytes, MaxHeadBytes},
        {"overLimit", overLimit, TooLarge, TooLarge},
        {"noEndAtLimit", overLimit.left(MaxHeadBytes), Incomplete, Incomplete},
        {"noEndOverLimit", overLimit.left(MaxHeadBytes + 1), TooLarge, TooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Split anywhere, the end is found where it is in the whole.
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7),
                                          qMax<qsizetype>(1, c.bytes.size())}) {
            SCOPED_TRACE(pieceSize);
            EXPECT_EQ(endInPieces(c.bytes, HeadRules::Strict, pieceSize), c.strict);
            EXPECT_EQ(endInPieces(c.bytes, HeadRules::Tolerant, pieceSize), c.tolerant);
        }
    }
}

TEST(RequestHead, LinesAndHeaderNames)
{
    const QByteArray text = "GET /a.asf HTTP/1.0\r\n"
                            "X-Forwarded-Host: evil\r\n"
                            "X-Note: Host: evil\r\n"
                            "hOsT:  radio:8080 \r\n"
                            "Pragma: no-cache\r\n"
                            "PRAGMA: xPlayStrm=1\r\n"
                            "  User-Agent :  NSPlayer/4.1 \r\n"
                            "Host : spaced\r\n"
                            "broken line\r\n"
                            "\r\n"
                            "Range: bytes=1-\r\n";
    const struct
    {
        HeadRules rules;
        const char *requestLine;
        std::optional<QByteArray> host;
        QList<QByteArray> pragmas;
        std::optional<QByteArray> agent;
    } cases[] = {
        {HeadRules::Strict, "GET /a.asf HTTP/1.0", "radio:8080", {"no-cache", "xPlayStrm=1"}, std::nullopt},
        {HeadRules::Tolerant, "GET /a.asf HTTP/1.0", "radio:8080", {"no-cache", "xPlayStrm=1"}, "NSPlayer/4.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.rules));
        const RequestHead head(text, c.rules);
        EXPECT_EQ(head.requestLine(), QByteArray(c.requestLine));
        EXPECT_EQ(head.value("host"), c.host);
        EXPECT_EQ(head.values("pragma"), c.pragmas);
        EXPECT_EQ(head.value("user-agent"), c.agent);
        EXPECT_EQ(head.value("x-note"), QByteArray("Host: evil"));
        // Headers after the blank line are body, not head.
        EXPECT_FALSE(head.value("range"));
        EXPECT_FALSE(head.value("broken line"));
    }
    // The tolerant rules read bare-LF lines and blanks around the request line.
    const RequestHead tolerant("  GET /b HTTP/1.0 \nHost: b\n\nHost: c", HeadRules::Tolerant);
    EXPECT_EQ(tolerant.requestLine(), QByteArray("GET /b HTTP/1.0"));
    EXPECT_EQ(tolerant.values("host"), QList<QByteArray>{"b"});
}

} // namespace
