// Which other site's page made a request, as the browser names it, and the log of
// such sites.
#include "TestSupport.h"

#include "web/HttpRequest.h"
#include "web/OtherSiteLog.h"
#include "web/RequestSite.h"

#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

TEST(OtherSite, Table)
{
    const struct
    {
        QByteArray host;
        QByteArray headers;
        QString site; // empty: this site, or none named
    } cases[] = {
        // Nothing named: players, scripts, the player window.
        {"127.0.0.1:8080", "", ""},
        {"127.0.0.1:8080", "Origin: \r\nReferer: \r\n", ""},
        {"127.0.0.1:8080", "Sec-Fetch-Site: same-origin\r\n", ""},
        {"127.0.0.1:8080", "Sec-Fetch-Site: none\r\n", ""},
        // This site, however it is spelled.
        {"127.0.0.1:8080", "Origin: http://127.0.0.1:8080\r\n", ""},
        {"127.0.0.1:8080", "origin:http://127.0.0.1:8080\r\n", ""},
        {"Radio.Local:8080", "Origin: HTTP://radio.LOCAL:8080\r\n", ""},
        {"radio.local", "Origin: http://radio.local:80\r\n", ""},
        {"radio.local:80", "Origin: http://radio.local\r\n", ""},
        {"[::1]:8080", "Origin: http://[::1]:8080\r\n", ""},
        {"127.0.0.1:8080", "Referer: http://127.0.0.1:8080/filelist.asp?C1={a|b}#x\r\n", ""},
        {"127.0.0.1:8080", "Referer: http://127.0.0.1:8080\r\n", ""},
        {"127.0.0.1:8080", "Referer: http://radio:secret@127.0.0.1:8080/\r\n", ""},
        // The Origin wins over the Referer, either way.
        {"127.0.0.1:8080", "Origin: http://127.0.0.1:8080\r\nReferer: http://evil.example/\r\n", ""},
        {"127.0.0.1:8080", "Referer: http://127.0.0.1:8080/\r\nOrigin: http://evil.example\r\n",
         "http://evil.example"},
        {"127.0.0.1:8080", "Origin: http://127.0.0.1:8080\r\nSec-Fetch-Site: cross-site\r\n", ""},
        // Another site: another name, port or scheme.
        {"127.0.0.1:8080", "Origin: http://evil.example\r\n", "http://evil.example"},
        {"127.0.0.1:8080", "Origin: http://EVIL.example:80\r\n", "http://evil.example"},
        {"127.0.0.1:8080", "Origin: http://127.0.0.1:8081\r\n", "http://127.0.0.1:8081"},
        {"127.0.0.1:8080", "Origin: http://127.0.0.1\r\n", "http://127.0.0.1"},
        {"127.0.0.1:8080", "Origin: https://127.0.0.1:8080\r\n", "https://127.0.0.1:8080"},
        {"radio.local", "Origin: https://radio.local:443\r\n", "https://radio.local"},
        {"127.0.0.1:8080", "Referer: http://other.example/page.html?x=1\r\n", "http://other.example"},
        {"127.0.0.1:8080", "Referer: http://127.0.0.1.evil.example:8080/\r\n", "http://127.0.0.1.evil.example:8080"},
        {"127.0.0.1:8080", "Referer: http://127.0.0.1:8080@evil.example/\r\n", "http://evil.example"},
        {"127.0.0.1:8080", "Referer: android-app://com.example.app/\r\n", "android-app://com.example.app"},
        // A name that names no origin: another site as well.
        {"127.0.0.1:8080", "Origin: null\r\n", "null"},
        {"127.0.0.1:8080", "Origin: http://127.0.0.1:8080 http://evil.example\r\n",
         "http://127.0.0.1:8080 http://evil.example"},
        {"127.0.0.1:8080", "Referer: /default.asp\r\n", "/default.asp"},
        {"127.0.0.1:8080", "Origin: http://\x01\xff\r\n", "http://??"},
        // No Host to compare with: whatever is named is another site.
        {"", "Origin: http://127.0.0.1:8080\r\n", "http://127.0.0.1:8080"},
        {"a\"b", "Origin: http://a\"b\r\n", "http://a\"b"},
        // A browser that says the page was another site's without naming it.
        {"127.0.0.1:8080", "Sec-Fetch-Site: cross-site\r\n", "an unnamed site (Sec-Fetch-Site: cross-site)"},
        {"127.0.0.1:8080", "Sec-Fetch-Site: Same-Site\r\n", "an unnamed site (Sec-Fetch-Site: same-site)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.host + " | " + c.headers).toStdString());
        const QByteArray hostLine = c.host.isEmpty() ? QByteArray() : "Host: " + c.host + "\r\n";
        const HttpRequest request = parseRequest("POST /filelist.asp HTTP/1.1\r\n" + hostLine + c.headers + "\r\n");
        EXPECT_EQ(request.otherSite, c.site);
    }
}

TEST(OtherSite, IsShortAndPrintable)
{
    const QByteArray longName = "http://" + QByteArray(70000, 'a') + ".example";
    for (const QByteArray &value : {longName, "x" + QByteArray(300, '\x7f')}) {
        const QString site = otherSite(RequestHead("GET / HTTP/1.1\r\nOrigin: " + value + "\r\n\r\n",
                                                   HeadRules::Strict), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(site.isEmpty());
        EXPECT_LE(site.size(), MaxSiteText);
        for (QChar c : site)
            EXPECT_TRUE(c >= u' ' && c < QChar(0x7f)) << int(c.unicode());
    }
}

TEST(OtherSiteLog, EachSiteOnceAndAtMostMaxSites)
{
    LogCapture log("web");
    OtherSiteLog sites;
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < OtherSiteLog::MaxSites + 10; ++n)
            sites.refused(QStringLiteral("http://site%1.example").arg(n), QStringLiteral("/preset.asp?A1=600"),
                          QStringLiteral("192.168.1.5"));
    EXPECT_EQ(log.count("was made by a page of http://site0.example,"), 1);
    EXPECT_EQ(log.count(QStringLiteral("by a page of http://site%1.example,").arg(OtherSiteLog::MaxSites - 1)), 1);
    EXPECT_EQ(log.count(QStringLiteral("by a page of http://site%1.example,").arg(OtherSiteLog::MaxSites)), 0);
    EXPECT_EQ(log.count("was made by a page of"), OtherSiteLog::MaxSites);
    EXPECT_EQ(log.count("pages of more than 256 other sites"), 1);
    EXPECT_EQ(log.lines().size(), OtherSiteLog::MaxSites + 1);
}

} // namespace
