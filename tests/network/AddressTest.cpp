/*
 * Tests address discovery: picking the LAN address and the table address from adapter lists,
 * deciding which addresses count as private, and finding the global address through lookup
 * services. EchoService plays those services on loopback, answering fixed bodies by path and
 * recording the paths asked for in order. WanLookupTest builds GlobalAddressLookup over a
 * temporary settings store, writes the service URLs into the store, and waits for the lookup's
 * callback.
 */
#include "TestSupport.h"

#include "base/Clock.h"
#include "network/AdapterInfo.h"
#include "network/GlobalAddressLookup.h"
#include "settings/SettingsStore.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <map>

using namespace korvanet;

namespace {

TEST(AdapterInfo, LanAddressIsTheFirst192Or172)
{
    // Only 192 and 172 addresses count, in list order; 10.x is skipped, and with none left the
    // result is the text "Failed".
    EXPECT_EQ(GetLanAddress(QStringList{"10.0.0.2", "192.168.1.5"}), "192.168.1.5");
    EXPECT_EQ(GetLanAddress(QStringList{"172.20.0.3", "192.168.1.5"}), "172.20.0.3");
    EXPECT_EQ(GetLanAddress(QStringList{"10.0.0.2"}), "Failed");
    EXPECT_EQ(GetLanAddress(QStringList{}), "Failed");
}

TEST(AdapterInfo, TableAddress)
{
    EXPECT_EQ(GetTableAddress({"127.0.0.1", "192.168.1.5"}), "192.168.1.5");
    EXPECT_EQ(GetTableAddress({"127.0.0.1", "192.168.1.5", "203.0.113.7"}), "203.0.113.7");
    EXPECT_EQ(GetTableAddress({"127.0.0.1", "10.1.2.3"}), "10.1.2.3");
    EXPECT_EQ(GetTableAddress({"127.0.0.1"}), "");
    EXPECT_EQ(GetTableAddress({}), "");
}

TEST(AdapterInfo, PrivateCandidates)
{
    const struct { const char *address; bool isPrivate; } cases[] = {
        {"", true}, {"0.0.0.0", true}, {"192.168.0.1", true}, {"127.0.0.1", true},
        {"169.254.1.1", true}, {"172.16.0.1", true}, {"172.31.9.9", true}, {"172.32.0.1", false},
        {"172.15.0.1", false}, {"10.1.2.3", false}, {"203.0.113.7", false}, {"192.169.0.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPrivateCandidate(QString::fromLatin1(c.address)), c.isPrivate) << c.address;
}

// An address-echo service on 127.0.0.1 answering fixed texts by path.
class EchoService
{
public:
    EchoService()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    // The path is the request line's second word without its query; an unknown
                    // path gets a 404 with an empty body.
                    const QByteArray path = head.split(' ').value(1).split('?').value(0);
                    requested << QString::fromLatin1(path);
                    const QByteArray body = answers.count(path) ? answers[path] : QByteArray();
                    socket->write((answers.count(path) ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                                  + QByteArray("Content-Length: ") + QByteArray::number(body.size())
                                  + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
    }
    QTcpServer server;
    std::map<QByteArray, QByteArray> answers;
    QStringList requested;
};

class WanLookupTest : public ::testing::Test
{
protected:
    // Members are built in this order, so the directory exists before the store and the lookup
    // gets a finished store and clock.
    QTemporaryDir dir;
    SettingsStore settings{dir.path()};
    Clock clock;
    EchoService echo;
    GlobalAddressLookup lookup{settings, clock};

    QString wanAddress(const QStringList &table)
    {
        QString result = QStringLiteral("<none>");
        lookup.GetWanAddress(table, [&](const QString &address) { result = address; });
        test::waitUntil([&] { return result != QLatin1String("<none>"); });
        return result;
    }
};

TEST_F(WanLookupTest, DiscoveryThenSecondLookupUrlGivesTheAddress)
{
    settings.WriteSetting("GlobalIP", "Discovery1", echo.url("/one/ipcheckurl.htm"));
    settings.WriteSetting("GlobalIP", "Discovery2", echo.url("/two/ipcheckurl.htm"));
    // The first discovery page gives 404, so the second is used; its URL( markers match in either
    // case, and "busy" has no IP( so the next URL is tried.
    echo.answers["/two/ipcheckurl.htm"] = "<html>URL(" + echo.url("/a.asp").toLatin1() + ")<br>url("
                                          + echo.url("/b.asp").toLatin1() + ")</html>";
    echo.answers["/a.asp"] = "busy";
    echo.answers["/b.asp"] = "<p>IP(198.51.100.4)</p>";

    EXPECT_EQ(wanAddress({"127.0.0.1", "192.168.1.5"}), "198.51.100.4");
    EXPECT_EQ(echo.requested,
              QStringList({"/one/ipcheckurl.htm", "/two/ipcheckurl.htm", "/a.asp", "/b.asp"}));
}

// "IP()" is the service's answer that it knows no address: the second lookup URL is
// only for a first one that did not answer.
TEST_F(WanLookupTest, EmptyAddressFromTheFirstLookupUrlIsTheAnswer)
{
    settings.WriteSetting("GlobalIP", "Discovery1", echo.url("/ipcheckurl.htm"));
    echo.answers["/ipcheckurl.htm"] =
        "URL(" + echo.url("/a.asp").toLatin1() + ") URL(" + echo.url("/b.asp").toLatin1() + ")";
    echo.answers["/a.asp"] = "<p>IP()</p>";
    echo.answers["/b.asp"] = "<p>IP(198.51.100.4)</p>";

    QString result = QStringLiteral("<none>");
    lookup.LookupGlobalAddress([&](const QString &address) { result = address; });
    ASSERT_TRUE(test::waitUntil([&] { return result != QLatin1String("<none>"); }));
    EXPECT_EQ(result, "");
    EXPECT_EQ(echo.requested, QStringList({"/ipcheckurl.htm", "/a.asp"}));
}

TEST_F(WanLookupTest, PublicTableAddressAsksNobody)
{
    settings.WriteSetting("GlobalIP", "Discovery1", echo.url("/ipcheckurl.htm"));
    EXPECT_EQ(wanAddress({"127.0.0.1", "192.168.1.5", "203.0.113.7"}), "203.0.113.7");
    EXPECT_TRUE(echo.requested.isEmpty());
}

TEST_F(WanLookupTest, PrivateAnswerOrNoServiceIsAnError)
{
    // With no service in the settings nothing is asked and the result is "Error".
    EXPECT_EQ(wanAddress({"127.0.0.1", "192.168.1.5"}), "Error");
    EXPECT_TRUE(echo.requested.isEmpty());

    settings.WriteSetting("GlobalIP", "LookupPage", echo.url("/ipaddr.asp"));
    echo.answers["/ipaddr.asp"] = "IP(192.168.1.1)";
    // A private address from the lookup page is also "Error".
    EXPECT_EQ(wanAddress({"127.0.0.1"}), "Error");
    EXPECT_EQ(echo.requested, QStringList({"/ipaddr.asp"}));
}

TEST(GlobalAddressLookupText, Between)
{
    qsizetype next = 0;
    // next returns the offset after the first match, so the second call finds "b"; matching
    // ignores case.
    EXPECT_EQ(GlobalAddressLookup::between("xx url(a) URL(b)", "URL(", 0, &next), "a");
    EXPECT_EQ(GlobalAddressLookup::between("xx url(a) URL(b)", "URL(", next), "b");
    EXPECT_EQ(GlobalAddressLookup::between("IP(1.2.3.4", "IP("), std::nullopt);
    // A closing parenthesis before the start marker does not count, so with none after it there is
    // no result.
    EXPECT_EQ(GlobalAddressLookup::between(")IP(", "IP("), std::nullopt);
    EXPECT_EQ(GlobalAddressLookup::between("<p>IP()</p>", "IP("), "");
}

} // namespace
