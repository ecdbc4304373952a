// The pure rules of the HTTP core: request completeness and parsing, routing, the
// LAN-only filter and the mapping of paths to files.
#include "web/FilePath.h"
#include "web/HttpRequest.h"
#include "web/LanFilter.h"
#include "web/Routing.h"

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

TEST(RequestCollector, Table)
{
    const struct { QByteArray text; Collected state; } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n", Collected::Incomplete},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", Collected::Complete},
        {"get / HTTP/1.1\r\n\r\n", Collected::Complete},
        {"POST /a.asp HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", Collected::Incomplete},
        {"POST /a.asp HTTP/1.1\r\ncontent-length:   5\r\n\r\nabcde", Collected::Complete},
        {"post /a.asp HTTP/1.1\r\n\r\n", Collected::Complete},
        {"POST /a.asp HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Collected::Complete},
        {"POST /a.asp HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", Collected::TooLarge},
        {"POST /a.asp HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", Collected::Incomplete},
        {"GET / HTTP/1.1\r\n" + QByteArray(MaxHeadBytes, 'a'), Collected::TooLarge},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(MaxHeadBytes - 23, 'a') + "\r\n\r\n", Collected::Complete},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(MaxHeadBytes - 22, 'a') + "\r\n\r\n", Collected::TooLarge},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RequestCollector().add(c.text), c.state) << c.text.left(60).constData();
}

// A request arriving in pieces: the head is read once, when its empty line has
// arrived, and the request is complete with its last piece, never before.
TEST(RequestCollector, ReadsTheHeadOnceForAnyNumberOfPieces)
{
    const QByteArray body(3000, 'b');
    const struct { const char *name; QByteArray request; Collected last; } cases[] = {
        {"post", "POST /a.asp HTTP/1.1\r\nHost: a\r\nContent-Length: 3000\r\n\r\n" + body,
         Collected::Complete},
        {"postWithoutLength", "POST /a.asp HTTP/1.1\r\nHost: a\r\n\r\n", Collected::Complete},
        {"get", "GET /default.asp HTTP/1.1\r\nHost: a\r\n\r\n", Collected::Complete},
        {"bodyTooLarge", "POST /a.asp HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
         Collected::TooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(7), c.request.size()}) {
            SCOPED_TRACE(pieceSize);
            RequestCollector collector;
            Collected state = Collected::Incomplete;
            qsizetype at = 0;
            for (; state == Collected::Incomplete && at < c.request.size(); at += pieceSize)
                state = collector.add(c.request.mid(at, pieceSize));
            EXPECT_EQ(state, c.last);
            EXPECT_EQ(collector.headReads(), 1);
            if (c.last == Collected::Complete) {
                EXPECT_GE(at, c.request.size()); // not before its last piece
                EXPECT_EQ(collector.bytes(), c.request);
            }
        }
    }
}

TEST(ParseRequest, ReadsTheLinesItNeeds)
{
    const HttpRequest get = parseRequest(
        "GET /default.asp?F1=FM1 HTTP/1.1\r\nX-Forwarded-Host: evil\r\nhOsT:  192.168.1.10:8080 \r\n"
        "Proxy-Authorization: Basic eA==\r\nAuthorization: BASIC  dXNlcjpwYXNz \r\n"
        "Content-Range: bytes 1-2/3\r\nRange: bytes=100-199\r\n\r\n");
    EXPECT_EQ(get.method, QStringLiteral("get"));
    EXPECT_EQ(get.path, QStringLiteral("/default.asp?F1=FM1"));
    EXPECT_EQ(get.host, QStringLiteral("192.168.1.10:8080"));
    EXPECT_TRUE(get.hasAuthorization);
    EXPECT_EQ(get.basicCredentials, QStringLiteral("dXNlcjpwYXNz"));
    ASSERT_TRUE(get.range);
    EXPECT_EQ(startOffset(get.range, 1000), 100);
    EXPECT_TRUE(get.postData.isEmpty());

    const HttpRequest post = parseRequest("POST /preset.asp HTTP/1.1\r\n\r\n  A1=594  ");
    EXPECT_EQ(post.path, QStringLiteral("/preset.asp"));
    EXPECT_EQ(post.postData, QStringLiteral("A1=594"));
    EXPECT_FALSE(post.hasAuthorization);
    EXPECT_TRUE(post.host.isEmpty());

    EXPECT_TRUE(parseRequest("HEAD / HTTP/1.1\r\n\r\n").path.isEmpty());
}

TEST(HostValue, Table)
{
    const struct
    {
        const char *host;
        bool accepted;
    } cases[] = {
        {"192.168.1.10:8080", true},
        {"radio.example.org", true},
        {"my-radio", true},
        {"[::1]:3031", true},
        {"[fe80::1]", true},
        {"host:65535", true},
        {"", false},
        {"evil\rSet-Cookie: x=1", false},
        {"evil\nSet-Cookie: x=1", false},
        {"a\"b", false},
        {"x'><script>alert(1)</script>", false},
        {"host:", false},
        {"host:65536", false},
        {"host:80:80", false},
        {"host:8o", false},
        {"host name", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[<b>]:80", false},
        {"user@host", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isHostValue(QString::fromLatin1(c.host)), c.accepted) << c.host;
    // A Host value that is no host is not taken at all.
    EXPECT_TRUE(parseRequest("GET / HTTP/1.1\r\nHost: a\"b\r\n\r\n").host.isEmpty());
}

TEST(StartOffset, Table)
{
    const struct { QByteArray range; qint64 size; qint64 offset; } cases[] = {
        {"", 1000, 0}, {"bytes=0-", 1000, 0}, {"bytes=100-", 1000, 100},
        {"bytes=-500", 10000, 9500}, {"bytes=-5000", 1000, 0}, {"bytes=abc-", 1000, 0},
        {"bytes=1000-", 1000, 1000}, {"nonsense", 1000, 0},
    };
    for (const auto &c : cases) {
        const QByteArray text = "GET /a.wma HTTP/1.1\r\n"
            + (c.range.isEmpty() ? QByteArray() : "Range: " + c.range + "\r\n") + "\r\n";
        EXPECT_EQ(startOffset(parseRequest(text).range, c.size), c.offset) << c.range.constData();
    }
}

TEST(Routing, Table)
{
    const struct { const char *path; bool windowOpen; Route route; } cases[] = {
        {"/default.asp", false, Route::Page},
        {"/preset.asp?A1=AM1", false, Route::Page},
        {"/FILELIST.ASP", false, Route::Page},
        {"/help.htm", false, Route::Page},
        {"/a.asp.bak", false, Route::File},
        {"/radio.gif", false, Route::File},
        {"/Files/a.wma", true, Route::File},
        {"/", false, Route::Redirect},
        {"/", true, Route::Page},
        {"", false, Route::Redirect},
        {"/index.html", false, Route::File},
        {"/a.jpeg", false, Route::File},
        {"/Files/abc", false, Route::Redirect},
        {"/x.gif?abcd", false, Route::File},
        {"/x.aspx?a=1", false, Route::File},
    };
    for (const auto &c : cases)
        EXPECT_EQ(routeFor(QLatin1String(c.path), c.windowOpen), c.route) << c.path;
}

TEST(LanFilter, AddressTable)
{
    const struct { const char *option; const char *address; bool served; } cases[] = {
        {"0", "192.168.1.2", true},
        {"0", "192.168.0.1", true},
        {"0", "172.16.0.1", true},
        {"0", "172.31.255.255", true},
        {"0", "172.15.0.1", false},
        {"0", "172.32.0.1", false},
        {"0", "172.160.0.1", false},
        {"0", "172.1.0.1", false},
        {"0", "192.169.1.1", false},
        {"0", "10.0.0.5", false},
        {"0", "127.0.0.1", false},
        {"0", "8.8.8.8", false},
        {"0", "::1", false},
        {"1", "10.0.0.5", true},
        {"", "8.8.8.8", true},
        {" 0", "8.8.8.8", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isServedByLanFilter(QLatin1String(c.option), QLatin1String(c.address)), c.served)
            << c.option << " " << c.address;
}

// What counts as the home network once HTTPS serves those outside it.
TEST(HomeAddress, Table)
{
    const struct
    {
        const char *address;
        bool home;
    } cases[] = {
        {"127.0.0.1", true},      {"127.255.0.9", true},     {"10.1.2.3", true},        {"172.16.0.1", true},
        {"172.31.255.255", true}, {"172.32.0.1", false},     {"172.15.9.9", false},     {"192.168.0.7", true},
        {"192.169.0.7", false},   {"169.254.10.1", true},    {"169.253.1.1", false},    {"8.8.8.8", false},
        {"100.64.0.1", false},    {"::1", true},             {"fe80::1", true},         {"febf::1", true},
        {"fec0::1", false},       {"fd12:3456::1", true},    {"fc00::1", true},         {"2001:db8::1", false},
        {"::ffff:192.168.1.5", true}, {"::ffff:8.8.8.8", false}, {"::", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isHomeAddress(QHostAddress(QString::fromLatin1(c.address))), c.home) << c.address;
}

TEST(MapRequestPath, Table)
{
    const FileRoots roots{QStringLiteral("/prog"), QStringLiteral("/rec/")};
    const struct { const char *path; const char *file; } cases[] = {
        {"/radio.gif", "/prog/radio.gif"},
        {"/Files/a%20b.wma", "/rec/a b.wma"},
        {"/Files/a+b.wma", "/rec/a+b.wma"},
        {"/Files/a%2Bb+c.wma", "/rec/a+b c.wma"},
        {"/sub/Files/x.wma", "/rec/sub/x.wma"},
        {"/files/x.wma", "/prog/files/x.wma"},
        {"/Files/../setting.ini", ""},
        {"/%2e%2e/etc/passwd", ""},
        {"/a/../b.gif", ""},
        {"/setting.ini", ""},
        {"/Registry.INI", ""},
        {"/korvanet", ""},
        {"/Mp3Forge", ""},
        {"/mp3forge.LOG", ""},
        {"/reserve_week.dat.tmp1", ""},
        {"/settings.ini", "/prog/settings.ini"},
        {"/korvanet.png", "/prog/korvanet.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mapRequestPath(QLatin1String(c.path), roots).fileName, QLatin1String(c.file)) << c.path;
}

} // namespace
