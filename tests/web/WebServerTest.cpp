// The HTTP core over real loopback connections: every response kind byte for byte,
// request collection, the redirect window, Basic authentication, connection slots.
#include "WebTestSupport.h"

#include "AudioTestRig.h"
#include "base/ShiftJis.h"
#include "web/BasicAuth.h"
#include "web/LoginThrottle.h"
#include "web/PasswordHash.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

const QByteArray D = QByteArray("Date: ") + WebFixture::Date + "\r\n";

// A plain socket: QTcpSocket cannot end its sending side alone.
class PosixClient
{
public:
    explicit PosixClient(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~PosixClient() { ::close(m_fd); }
    PosixClient(const PosixClient &) = delete;
    PosixClient &operator=(const PosixClient &) = delete;

    // Sends `request`, ends the sending side (shutdown(SHUT_WR)) and returns everything
    // received until the server closed, while the event loop serves.
    QByteArray sendHalfClosed(const QByteArray &request)
    {
        if (!m_connected || ::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()
            || ::shutdown(m_fd, SHUT_WR) != 0 || ::fcntl(m_fd, F_SETFL, O_NONBLOCK) != 0)
            return "client failed";
        QByteArray received;
        waitUntil([&] {
            char buffer[16384];
            for (;;) {
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    received.append(buffer, n);
                    continue;
                }
                return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            }
        });
        return received;
    }

private:
    int m_fd;
    bool m_connected = false;
};

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// A client that pushes a head and a body into a non-blocking socket as fast as the
// connection takes them, and keeps what comes back. The body is one buffer shared by
// all clients, so the bytes in flight are held by the kernel, not by this process.
class PushingClient
{
public:
    PushingClient(quint16 port, QByteArray head, const QByteArray &body)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)), m_head(std::move(head)), m_body(body)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            && errno != EINPROGRESS)
            m_ended = true;
    }
    ~PushingClient() { ::close(m_fd); }
    PushingClient(const PushingClient &) = delete;
    PushingClient &operator=(const PushingClient &) = delete;

    // Sends what the connection takes now and reads what came back; true once the
    // server has everything that was sent (the whole request, or what was sent before
    // the server ended the connection).
    bool push()
    {
        receive();
        while (!m_ended && m_sent < m_head.size() + m_body.size()) {
            const QByteArray &source = m_sent < m_head.size() ? m_head : m_body;
            const qsizetype at = m_sent < m_head.size() ? m_sent : m_sent - m_head.size();
            const ssize_t n = ::send(m_fd, source.constData() + at, size_t(source.size() - at), MSG_NOSIGNAL);
            if (n > 0)
                m_sent += n;
            else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN)
                return false; // still connecting, or the buffers are full
            else
                m_ended = true;
        }
        int unsent = 0;
        return m_ended || (::ioctl(m_fd, SIOCOUTQ, &unsent) == 0 && unsent == 0);
    }
    // The server ended the connection.
    bool ended() const { return m_ended; }
    const QByteArray &answer() const { return m_answer; }

private:
    void receive()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_answer.append(buffer, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN))
                m_ended = true;
            return;
        }
    }

    int m_fd;
    QByteArray m_head;
    const QByteArray &m_body;
    qint64 m_sent = 0;
    bool m_ended = false;
    QByteArray m_answer;
};

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(web.server->WebServerStarted());
        web.server->setPageDispatcher([this](const PageRequest &r, const PageAnswer &answer) {
            seen.push_back(r);
            if (r.path.startsWith(QLatin1String("/later.asp"))) {
                // A page that waits on the disk: answered from the event loop.
                QTimer::singleShot(100, [answer] { answer(QStringLiteral("<p>あとで</p>")); });
                return;
            }
            if (r.path.startsWith(QLatin1String("/default.asp")) || r.path == QLatin1String("/"))
                answer(QStringLiteral("<p>ラジオ</p>"));
            else
                answer(std::nullopt);
        });
    }

    QByteArray host() const { return web.hostHeader().toLatin1(); }

    WebFixture web;
    std::vector<PageRequest> seen;
};

TEST_F(WebServerTest, PageResponseCountsShiftJisBytes)
{
    const QByteArray body = toShiftJis(QStringLiteral("<p>ラジオ</p>"));
    ASSERT_EQ(body.size(), 13);
    EXPECT_EQ(web.exchange(web.get("/default.asp")),
              "HTTP/1.1 200 OK\r\nServer: Korvanet1.0\r\n" + D
                  + "Content-Length: 13\r\nContent-Type: text/html\r\n\r\n" + body);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].remoteAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(seen[0].host, web.hostHeader());
    EXPECT_EQ(web.server->SlotHost(seen[0].slot), web.hostHeader());
    EXPECT_TRUE(seen[0].postData.isEmpty());
}

// A page that waits on the disk answers later, and a client gone by then frees its
// slot at once and is not answered.
TEST_F(WebServerTest, APageAnsweredLaterReachesOnlyAClientStillThere)
{
    const QByteArray body = toShiftJis(QStringLiteral("<p>あとで</p>"));
    EXPECT_EQ(web.exchange(web.get("/later.asp")),
              "HTTP/1.1 200 OK\r\nServer: Korvanet1.0\r\n" + D + "Content-Length: "
                  + QByteArray::number(body.size()) + "\r\nContent-Type: text/html\r\n\r\n" + body);
    {
        std::unique_ptr<QTcpSocket> leaving = web.openFrom(QHostAddress::LocalHost);
        leaving->write(web.get("/later.asp"));
        ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    }
    ASSERT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }));
    waitUntil([] { return false; }, 200); // past the late answer, which goes nowhere
    EXPECT_EQ(web.exchange(web.get("/default.asp")).left(15), "HTTP/1.1 200 OK");
}

TEST_F(WebServerTest, UnknownPageIsNotFound)
{
    EXPECT_EQ(web.exchange(web.get("/nothing.asp")),
              "HTTP/1.1 404 Not found\r\nServer: Korvanet1.0\r\n" + D
                  + "Content-Length: 24\r\nContent-Type: text/html\r\n\r\n<html>Not Found</html>\r\n");
}

TEST_F(WebServerTest, MissingFileIsObjectNotFound)
{
    EXPECT_EQ(web.exchange(web.get("/missing.gif")),
              "HTTP/1.1 404 Object Not Found\r\nServer: Korvanet1.0\r\n" + D
                  + "Connection: Close\r\nContent-Length: 32\r\nContent-Type: text/html\r\n\r\n"
                    "<html>\r\n404 Not Found\r\n</html>\r\n");
}

TEST_F(WebServerTest, UnauthorisedNamesTheHostAsRealm)
{
    const QByteArray expected =
        "HTTP/1.1 401 Access Denied\r\nServer: Korvanet1.0\r\n" + D
        + "WWW-Authenticate: Basic realm=\"" + host()
        + "\"\r\nConnection: Close\r\nContent-Length: 38\r\nContent-Type: text/html\r\n\r\n"
          "<html>\r\n401.2 Access Denied\r\n</html>\r\n";
    // No exemption for the computer itself: 127.0.0.1 needs credentials too.
    EXPECT_EQ(web.exchange("GET /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"), expected);
    EXPECT_TRUE(seen.empty());
}

// A Host that is no host name or address is answered as if it were missing: the
// address and port the connection reached stand in for it.
TEST_F(WebServerTest, HostThatIsNoHostIsReplacedByTheLocalAddress)
{
    const QByteArray local = "127.0.0.1:" + QByteArray::number(web.server->WebPort());
    for (const QByteArray &hostLine : {QByteArray("Host: evil\rSet-Cookie: x=1\r\n"),
                                      QByteArray("Host: a\"b\r\n"), QByteArray()}) {
        SCOPED_TRACE(hostLine.constData());
        const QByteArray redirect = web.exchange("GET / HTTP/1.1\r\n" + hostLine
                                                 + WebFixture::authLine("user:pass") + "\r\n");
        EXPECT_TRUE(redirect.contains("\r\nLocation: http://" + local + "\r\n")) << redirect.constData();
        EXPECT_FALSE(redirect.contains("Set-Cookie"));
        web.server->onTimObjMove();

        const QByteArray refused = web.exchange("GET /default.asp HTTP/1.1\r\n" + hostLine + "\r\n");
        EXPECT_TRUE(refused.contains("WWW-Authenticate: Basic realm=\"" + local + "\"\r\n"))
            << refused.constData();

        web.exchange("GET /default.asp HTTP/1.1\r\n" + hostLine + WebFixture::authLine("user:pass")
                     + "\r\n");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().host, QString::fromLatin1(local));
    }
}

TEST_F(WebServerTest, RedirectWindowOpensForFiveSeconds)
{
    const QByteArray redirect =
        "HTTP/1.1 302 Object Moved\r\nLocation: http://" + host()
        + "\r\nServer: Korvanet1.0\r\nContent-Length: "
        + QByteArray::number(114 + 2 * host().size())
        + "\r\nContent-Type: text/html\r\n\r\n<head><title>Document Moved</title></head><body><h1>"
          "Object Moved</h1>This document may be found <a HREF=\"http://" + host()
        + "\">here</a></body>";
    const QByteArray body = redirect.mid(redirect.indexOf("\r\n\r\n") + 4);
    ASSERT_EQ(body.size(), 114 + 2 * host().size());

    EXPECT_EQ(web.exchange(web.get("/")), redirect);
    EXPECT_TRUE(web.server->timObjMove().isActive());
    EXPECT_EQ(web.server->timObjMove().interval(), 5000);
    EXPECT_TRUE(seen.empty());

    EXPECT_TRUE(web.exchange(web.get("/")).startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_EQ(seen.size(), 1u);

    web.server->onTimObjMove(); // the timer's tick, 5 s later
    EXPECT_FALSE(web.server->redirectWindowOpen());
    EXPECT_EQ(web.exchange(web.get("/")), redirect);
    EXPECT_EQ(seen.size(), 1u);
}

// A client may end its sending side right after the request and still read the answer.
TEST_F(WebServerTest, HalfClosedClientGetsTheWholeAnswer)
{
    writeFile(web.folder() + QStringLiteral("/radio.gif"), QByteArray(20000, 'r')); // several chunks
    for (const QByteArray &path : {QByteArray("/default.asp"), QByteArray("/radio.gif")}) {
        SCOPED_TRACE(path.constData());
        // A stored hash, and no credentials that passed yet: the answer waits for a check
        // on a worker thread.
        web.server->setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 1000));
        const QByteArray request = web.get(path);
        const QByteArray received = PosixClient(web.server->WebPort()).sendHalfClosed(request);
        const QByteArray answer = web.exchange(request);
        ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(200).constData();
        EXPECT_TRUE(received == answer) << "received " << received.size() << " of " << answer.size()
                                        << " bytes: " << received.left(100).constData();
    }
}

TEST_F(WebServerTest, GetInPiecesIsHandledAtTheEmptyLine)
{
    const QByteArray request = web.get("/default.asp?F1=FM1");
    auto socket = connectTo(web.server->WebPort());
    socket->write(request.left(10));
    socket->flush();
    waitUntil([] { return false; }, 50);
    socket->write(request.mid(10, request.size() - 12));
    socket->flush();
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(socket->bytesAvailable(), 0);
    socket->write(request.right(2));
    const QByteArray answer = readToClose(*socket);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, QStringLiteral("/default.asp?F1=FM1"));
}

TEST_F(WebServerTest, PostWaitsForItsLateBody)
{
    const QByteArray body = "  F1=FM1&A2=%93%8C  ";
    const QByteArray head = "POST /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n"
        + WebFixture::authLine("user:pass") + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
    auto socket = connectTo(web.server->WebPort());
    socket->write(head + body.left(5));
    socket->flush();
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(seen.empty());
    socket->write(body.mid(5));
    const QByteArray answer = readToClose(*socket);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].postData, QStringLiteral("F1=FM1&A2=%93%8C"));

    // The same body in pieces of a few bytes each gets the same answer.
    QList<QByteArray> pieces{head};
    for (qsizetype at = 0; at < body.size(); at += 3)
        pieces << body.mid(at, 3);
    EXPECT_EQ(web.exchange(pieces), answer);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].postData, seen[0].postData);
}

TEST_F(WebServerTest, PostWithoutBodyIsHandledAtTheEmptyLine)
{
    const QByteArray answer = web.exchange("POST /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n"
                                           + WebFixture::authLine("user:pass")
                                           + "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
}

struct AuthCase
{
    const char *name;
    QString configuredUser;
    QString configuredPass;
    QByteArray authorization; // empty: no Authorization line
    bool served;
};

class AuthTest : public WebServerTest, public ::testing::WithParamInterface<AuthCase>
{
};

TEST_P(AuthTest, DecidesByCredentials)
{
    const AuthCase &c = GetParam();
    web.server->setCredentials(c.configuredUser, c.configuredPass);
    const QByteArray request = "GET /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n"
        + (c.authorization.isNull() ? QByteArray() : "Authorization: " + c.authorization + "\r\n")
        + "\r\n";
    const QByteArray answer = web.exchange(request);
    EXPECT_TRUE(answer.startsWith(c.served ? "HTTP/1.1 200 OK" : "HTTP/1.1 401 Access Denied"))
        << answer.constData();
}

const QByteArray B64 = "Basic ";
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthTest,
    ::testing::Values(
        AuthCase{"matching", "user", "pass", B64 + QByteArray("user:pass").toBase64(), true},
        AuthCase{"wrongPassword", "user", "pass", B64 + QByteArray("user:pasS").toBase64(), false},
        AuthCase{"colonInPassword", "user", "pa:ss:", B64 + QByteArray("user:pa:ss:").toBase64(), true},
        AuthCase{"userCaseDiffers", "user", "pass", B64 + QByteArray("User:pass").toBase64(), false},
        AuthCase{"lowerCaseScheme", "user", "pass", "basic " + QByteArray("user:pass").toBase64(), true},
        AuthCase{"noColon", "user", "pass", B64 + QByteArray("userpass").toBase64(), false},
        AuthCase{"badBase64", "user", "pass", B64 + "!!!", false},
        AuthCase{"emptyConfiguredNoHeader", "", "", QByteArray(), false},
        AuthCase{"emptyConfiguredEmptyCredentials", "", "", B64 + QByteArray(":").toBase64(), true},
        AuthCase{"emptyConfiguredUndecodable", "", "", B64 + "!!!", true},
        AuthCase{"shiftJisPassword", "user", QStringLiteral("ひみつ"),
                 B64 + ("user:" + toShiftJis(QStringLiteral("ひみつ"))).toBase64(), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WebServerTest, HashedPasswordAndRunSecretAreAccepted)
{
    web.server->setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pa:ss"), 1000));
    const auto request = [&](const QByteArray &credentials) {
        return "GET /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n"
            + WebFixture::authLine(credentials) + "\r\n";
    };
    EXPECT_TRUE(web.exchange(request("user:pa:ss")).startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(web.exchange(request("user:pa:ss")).startsWith("HTTP/1.1 200 OK")); // remembered
    EXPECT_TRUE(web.exchange(request("user:pass")).startsWith("HTTP/1.1 401"));
    const QByteArray secret = web.server->runSecret().toLatin1();
    EXPECT_GE(secret.size(), 32);
    EXPECT_TRUE(web.exchange(request("user:" + secret)).startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(web.exchange(request("other:" + secret)).startsWith("HTTP/1.1 401"));
}

TEST_F(WebServerTest, WrongUserNameTakesADerivationLikeAWrongPassword)
{
    web.server->setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pa:ss"), 1000));
    const QByteArray secret = web.server->runSecret().toLatin1();
    for (const QByteArray &credentials :
         {QByteArray("other:pa:ss"), QByteArray("other:wrong"), QByteArray("User:pa:ss"),
          QByteArray("other:") + secret, QByteArray("user:wrong")}) {
        const quint64 before = web.server->passwordDerivationsStarted();
        EXPECT_TRUE(web.exchange(web.getAs(credentials)).startsWith("HTTP/1.1 401 Access Denied\r\n"))
            << credentials.constData();
        EXPECT_EQ(web.server->passwordDerivationsStarted(), before + 1) << credentials.constData();
        // The row of wrong logins must not end in a back-off here.
        EXPECT_TRUE(web.exchange(web.getAs("user:pa:ss")).startsWith("HTTP/1.1 200 OK\r\n"));
    }
}

TEST_F(WebServerTest, WrongPasswordFloodDoesNotDelayTheRightOne)
{
    // A quarter of the usual cost keeps the time bound clear of a busy test machine.
    const QString stored = PasswordHash::hash(QStringLiteral("pass"), PasswordHash::DefaultIterations / 4);
    web.server->setCredentials(QStringLiteral("user"), stored);
    const QHostAddress flooder(QStringLiteral("127.0.0.2"));
    const int flood = 200;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < flood; ++i) {
        clients.push_back(web.openFrom(flooder));
        clients.back()->write(web.getAs("user:wrong" + QByteArray::number(i)));
    }
    std::vector<QByteArray> answers(flood);
    const auto answered = [&] {
        for (int i = 0; i < flood; ++i)
            answers[size_t(i)] += clients[size_t(i)]->readAll();
        return std::count_if(answers.begin(), answers.end(), [](const auto &a) { return !a.isEmpty(); });
    };
    ASSERT_TRUE(waitUntil([&] { return web.server->passwordDerivationsStarted() > 0; }, 20000));

    // A first login from another address while the flood's checks are under way.
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_LT(answered(), flood);

    ASSERT_TRUE(waitUntil([&] { return answered() == flood; }, 20000));
    for (const QByteArray &answer : answers)
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 401 Access Denied\r\n"));
    // No more guesses were checked than the address may make before its back-off.
    EXPECT_LE(web.server->passwordDerivationsStarted(), quint64(LoginThrottle::FailuresBeforeBackOff + 1));

    // Backed off: refused unchecked, the right password too, though it passed from
    // another address.
    const quint64 before = web.server->passwordDerivationsStarted();
    EXPECT_TRUE(web.exchangeFrom(flooder, web.get("/default.asp")).startsWith("HTTP/1.1 401 Access Denied\r\n"));
    EXPECT_EQ(web.server->passwordDerivationsStarted(), before);

    // After it, the password that passed is served without a new derivation.
    web.clock.advance(std::chrono::seconds(LoginThrottle::FirstBackOff).count());
    EXPECT_TRUE(web.exchangeFrom(flooder, web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(web.server->passwordDerivationsStarted(), before);
}

// Behind a trusted reverse proxy the client it names is the one the back-off counts,
// the pages see, and whose scheme and host make the page's own origin; from any other
// peer the same headers change nothing.
TEST_F(WebServerTest, ForwardedHeadersAreBelievedFromATrustedProxyOnly)
{
    web.settings.WriteSetting(QStringLiteral("TLS"), QStringLiteral("TrustedProxy"), QStringLiteral("127.0.0.1"));
    web.server->setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 1000));
    ASSERT_TRUE(web.server->InitWebServer(0));
    const auto through = [&](const QHostAddress &from, const QByteArray &client, const QByteArray &password,
                             const QByteArray &more = {}) {
        return web.exchangeFrom(from, "GET /default.asp HTTP/1.1\r\nHost: backend:8080\r\nX-Forwarded-For: 198.51.100.1, "
                                          + client + "\r\n" + WebFixture::authLine("user:" + password) + more
                                          + "\r\n");
    };
    const QHostAddress proxy(QStringLiteral("127.0.0.1"));
    // A guesser behind the proxy backs off; another client behind it does not.
    for (int i = 0; i < LoginThrottle::FailuresBeforeBackOff; ++i)
        EXPECT_TRUE(through(proxy, "203.0.113.7", "wrong").startsWith("HTTP/1.1 401"));
    EXPECT_TRUE(through(proxy, "203.0.113.7", "pass").startsWith("HTTP/1.1 401")) << "the guesser is backed off";
    seen.clear();
    EXPECT_TRUE(through(proxy, "203.0.113.8", "pass",
                        "X-Forwarded-Proto: https\r\nX-Forwarded-Host: radio.example\r\nOrigin: https://radio.example\r\n")
                    .startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].remoteAddress, QStringLiteral("203.0.113.8"));
    EXPECT_EQ(seen[0].host, QStringLiteral("radio.example"));
    EXPECT_FALSE(seen[0].fromOtherSite) << "the page's own origin, as the client used it";

    // From a peer that is no trusted proxy the headers are the client's own words.
    seen.clear();
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(through(other, "203.0.113.9", "pass",
                        "X-Forwarded-Proto: https\r\nX-Forwarded-Host: radio.example\r\nOrigin: https://radio.example\r\n")
                    .startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].remoteAddress, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(seen[0].host, QStringLiteral("backend:8080"));
    EXPECT_TRUE(seen[0].fromOtherSite);
}

// A guesser's back-off holds for the right password too, though the owner logged in
// from another address meanwhile; an address that logged in before its own back-off,
// and the player window's run secret from loopback, are served.
TEST_F(WebServerTest, BackedOffAddressIsServedOnlyItsOwnEarlierLoginAndTheRunSecret)
{
    web.server->setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 1000));
    const QHostAddress guesser(QStringLiteral("127.0.0.2"));
    const QHostAddress household(QStringLiteral("127.0.0.3"));
    const auto status = [&](const QHostAddress &from, const QByteArray &credentials) {
        const QByteArray answer = web.exchangeFrom(from, web.getAs(credentials));
        return answer.left(answer.indexOf("\r\n"));
    };
    const QByteArray ok = "HTTP/1.1 200 OK";
    const QByteArray refused = "HTTP/1.1 401 Access Denied";

    ASSERT_EQ(status(household, "user:pass"), ok);
    for (const QHostAddress &address : {guesser, household})
        for (int i = 0; i <= LoginThrottle::FailuresBeforeBackOff; ++i)
            ASSERT_EQ(status(address, "user:wrong" + QByteArray::number(i)), refused);
    ASSERT_EQ(status(QHostAddress::LocalHost, "user:pass"), ok);

    const quint64 derivations = web.server->passwordDerivationsStarted();
    const QByteArray secret = "user:" + web.server->runSecret().toLatin1();
    const struct { QHostAddress from; QByteArray credentials; QByteArray status; } cases[] = {
        {guesser, "user:pass", refused},
        {guesser, "user:wrong", refused},
        {guesser, secret, ok},
        {household, "user:pass", ok},
        {household, "user:wrong", refused},
        {household, secret, ok},
        {QHostAddress::LocalHost, "user:pass", ok},
    };
    for (const auto &c : cases)
        EXPECT_EQ(status(c.from, c.credentials), c.status) << c.from.toString().toStdString() << " "
                                                            << c.credentials.constData();
    EXPECT_EQ(web.server->passwordDerivationsStarted(), derivations) << "a backed-off guess was checked";

    web.clock.advance(std::chrono::seconds(LoginThrottle::FirstBackOff).count());
    EXPECT_EQ(status(guesser, "user:pass"), ok);
}

TEST_F(WebServerTest, OversizedRequestsAreClosedWithoutAnswer)
{
    const QByteArray hugeHead = "GET / HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a');
    EXPECT_EQ(web.exchange(hugeHead), QByteArray());
    const QByteArray hugeBody = "POST /default.asp HTTP/1.1\r\nHost: x\r\n"
                                "Content-Length: 2000000\r\n\r\nabc";
    EXPECT_EQ(web.exchange(hugeBody), QByteArray());
    EXPECT_TRUE(seen.empty());
}

// Heads without credentials that announce a body of 1 MiB and send most of it: the
// server holds none of those bodies, and pages answer meanwhile.
TEST_F(WebServerTest, BodiesOfRequestsWithoutCredentialsAreNotHeld)
{
    const int clients = 200;
    const QByteArray head = "POST /default.asp HTTP/1.1\r\nHost: " + host()
        + "\r\nContent-Length: 1048576\r\n\r\n";
    const QByteArray body(1000000, 'x');
    ASSERT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    const qint64 before = residentBytes();

    std::vector<std::unique_ptr<PushingClient>> pushing;
    for (int i = 0; i < clients; ++i)
        pushing.push_back(std::make_unique<PushingClient>(web.server->WebPort(), head, body));
    const auto allPushed = [&] {
        bool all = true;
        for (const auto &client : pushing)
            all = client->push() && all;
        return all;
    };
    allPushed();
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_TRUE(waitUntil(allPushed, 60000));
    // Whatever has arrived is read by now; a page still answers.
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    const qint64 grown = residentBytes() - before;
    EXPECT_LT(grown, 16 * 1024 * 1024) << "the server grew by " << grown / 1024 << " KiB";
    int ended = 0, refused = 0;
    for (const auto &client : pushing) {
        ended += client->ended() ? 1 : 0;
        refused += client->answer().startsWith("HTTP/1.1 401 Access Denied\r\n") ? 1 : 0;
    }
    EXPECT_EQ(ended, clients);
    EXPECT_EQ(refused, clients);
}

// The credentials are checked once the head is complete: a request that fails them is
// answered without waiting for its body; one that passes them has its body read.
TEST_F(WebServerTest, HeadIsCheckedBeforeItsBodyIsRead)
{
    web.server->setCredentials(QStringLiteral("user"), PasswordHash::hash(QStringLiteral("pass"), 1000));
    const QByteArray body(1000000, 'b');
    const auto head = [&](const QByteArray &authorization) {
        return "POST /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n" + authorization
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    };
    for (const QByteArray &authorization : {QByteArray(), WebFixture::authLine("user:wrong"),
                                            WebFixture::authLine("other:pass")}) {
        SCOPED_TRACE(authorization.constData());
        EXPECT_TRUE(web.exchange(head(authorization)).startsWith("HTTP/1.1 401 Access Denied\r\n"));
    }
    EXPECT_TRUE(seen.empty());

    const QByteArray passing = head(WebFixture::authLine("user:pass"));
    auto socket = connectTo(web.server->WebPort());
    socket->write(passing + body.left(body.size() / 2));
    ASSERT_TRUE(waitUntil([&] {
        return web.server->incompleteRequestBytes() == passing.size() + body.size() / 2;
    }, 20000)) << web.server->incompleteRequestBytes();
    EXPECT_EQ(socket->bytesAvailable(), 0);
    socket->write(body.mid(body.size() / 2));
    EXPECT_TRUE(readToClose(*socket).startsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].postData.size(), body.size());
    EXPECT_EQ(web.server->incompleteRequestBytes(), 0);
}

// Requests still arriving hold a bounded number of bytes together: beyond it the one
// that has waited longest gives way, and the others go on.
TEST_F(WebServerTest, IncompleteRequestsOverTheBudgetCloseTheLongestWaiting)
{
    LogCapture log("web");
    const QByteArray body(100000, 'b');
    const QByteArray head = "POST /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n"
        + WebFixture::authLine("user:pass") + "Content-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n";
    const qsizetype sent = 90000;
    const qint64 held = head.size() + sent;
    web.server->setIncompleteRequestBudget(3 * held + 1000);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo(web.server->WebPort()));
        clients.back()->write(head + body.left(sent));
        ASSERT_TRUE(waitUntil([&] { return web.server->incompleteRequestBytes() == (i + 1) * held; }))
            << i << ": " << web.server->incompleteRequestBytes();
    }
    EXPECT_EQ(web.server->openConnections(), 3);

    clients.push_back(connectTo(web.server->WebPort()));
    clients.back()->write(head + body.left(sent));
    ASSERT_TRUE(waitUntil([&] {
        return clients.front()->state() == QAbstractSocket::UnconnectedState
            && web.server->incompleteRequestBytes() == 3 * held;
    })) << web.server->incompleteRequestBytes();
    EXPECT_EQ(clients.front()->readAll(), QByteArray());
    EXPECT_EQ(web.server->openConnections(), 3);
    EXPECT_EQ(log.count(QStringLiteral("waited longest, with %1 bytes").arg(held)), 1)
        << log.lines().join('\n').toStdString();

    for (size_t i = 1; i < clients.size(); ++i) {
        clients[i]->write(body.mid(sent));
        EXPECT_TRUE(readToClose(*clients[i]).startsWith("HTTP/1.1 200 OK\r\n")) << i;
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const PageRequest &request : seen)
        EXPECT_EQ(request.postData.size(), body.size());
}

TEST_F(WebServerTest, LanOnlyFilterClosesLoopbackClients)
{
    web.settings.WriteSetting(QStringLiteral("Options"), QStringLiteral("Internet"), QStringLiteral("0"));
    EXPECT_EQ(web.exchange(web.get("/default.asp")), QByteArray());
    web.settings.WriteSetting(QStringLiteral("Options"), QStringLiteral("Internet"), QStringLiteral("1"));
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK"));
}

// Every slot busy answering (downloads whose clients have not read yet): the next
// connection is closed, and every download then completes.
TEST_F(WebServerTest, ServesAllSlotsAndClosesTheNextConnection)
{
    const QByteArray file(512 * 1024, 'k');
    QFile big(web.folder() + QStringLiteral("/big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(file);
    big.close();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < WebServer::SlotCount; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        // A small window, so the answer waits at the server until the client reads.
        clients.back()->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        clients.back()->setReadBufferSize(4096);
        clients.back()->connectToHost(QHostAddress::LocalHost, web.server->WebPort());
        clients.back()->write(web.get("/big.bin"));
    }
    // Every one is being answered: its first bytes have come.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->bytesAvailable() > 0; });
    }, 20000));
    ASSERT_EQ(web.server->openConnections(), WebServer::SlotCount);

    auto extra = connectTo(web.server->WebPort());
    EXPECT_TRUE(waitUntil([&] { return extra->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(web.server->openConnections(), WebServer::SlotCount);

    // All read at once: a client left unread for long has its transfer cut as stalled.
    std::vector<QByteArray> answers(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        QTcpSocket *client = clients[i].get();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client, &answer = answers[i]] { answer += client->readAll(); });
        client->setReadBufferSize(0);
        answers[i] += client->readAll();
    }
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto &c) { return c->state() == QAbstractSocket::UnconnectedState; });
    }, 60000));
    int served = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        answers[i] += clients[i]->readAll();
        served += answers[i].startsWith("HTTP/1.1 200 OK\r\n") && answers[i].endsWith(file) ? 1 : 0;
    }
    EXPECT_EQ(served, WebServer::SlotCount);
    EXPECT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }));
    // The slots are free again.
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
}

// Every slot held by clients that never finish a request: a new client is served all
// the same, in the place of the one that waited longest, and the rest are closed
// after the request time-out.
TEST_F(WebServerTest, IdleConnectionsGiveWayAndAreClosedAfterTheRequestTimeout)
{
    LogCapture log("web");
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < WebServer::SlotCount; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, web.server->WebPort());
        if (i == 0) {
            ASSERT_TRUE(waitUntil([&] { return web.server->openConnections() == 1; }));
        }
    }
    ASSERT_TRUE(clients.back()->waitForConnected(5000));
    clients.back()->write("GET /default.asp HTTP/1.1\r\nHost: " + host() + "\r\n"); // half a request
    ASSERT_TRUE(waitUntil([&] { return web.server->openConnections() == WebServer::SlotCount; }, 20000));

    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(waitUntil([&] { return clients.front()->state() == QAbstractSocket::UnconnectedState; }))
        << "the connection that waited longest still holds its slot";
    EXPECT_EQ(log.count(QStringLiteral("waited longest")), 1) << log.lines().join('\n').toStdString();

    web.server->setRequestTimeout(std::chrono::milliseconds(200)); // instead of 60 s
    EXPECT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }, 20000));
    for (auto &client : clients) {
        EXPECT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(client->readAll(), QByteArray());
    }
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
}

// Out of descriptors for a moment: the port accepts again afterwards, the client
// that waited meanwhile included, with one log line.
TEST_F(WebServerTest, AcceptsAgainOnceDescriptorsAreFreeAgain)
{
    LogCapture log("web");
    PosixClient waiting(web.server->WebPort()); // queued in the kernel, not accepted yet
    {
        const NoDescriptorLeft none;
        waitUntil([] { return false; }, 300); // the server tries to accept and cannot
    }
    EXPECT_TRUE(waiting.sendHalfClosed(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(log.count(QStringLiteral("cannot accept")), 1) << log.lines().join('\n').toStdString();
}

TEST_F(WebServerTest, RestartClosesConnectionsAndListensAgain)
{
    auto client = connectTo(web.server->WebPort());
    ASSERT_TRUE(waitUntil([&] { return web.server->openConnections() == 1; }));
    const quint16 port = web.server->WebPort();
    EXPECT_TRUE(web.server->InitWebServer(port));
    EXPECT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(web.server->openConnections(), 0);
    EXPECT_TRUE(web.exchange(web.get("/default.asp")).startsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(WebServerTest, PortInUseLeavesTheServerStopped)
{
    WebServer second(web.settings, web.clock);
    EXPECT_FALSE(second.InitWebServer(web.server->WebPort()));
    EXPECT_FALSE(second.WebServerStarted());
    EXPECT_EQ(WebServer::portInUseMessage(),
              QStringLiteral("指定したポート番号はほかのアプリケーションが使用中で開けません。\n"
                             "空きポート番号から新しいポート番号を選択してください。"));
}

TEST_F(WebServerTest, PortComesFromTheSettingsOrStaysAsItWas)
{
    WebServer second(web.settings, web.clock);
    EXPECT_TRUE(second.InitWebServer(0));
    const quint16 previous = second.WebPort();
    EXPECT_TRUE(second.InitWebServer()); // no "WebServer"/"Port": the previous port
    EXPECT_EQ(second.WebPort(), previous);
}

// A port that is no number from 1 to 65535 fails like a port in use: no listening on
// a port cut down to 16 bits, nor on whatever free port 0 would pick.
TEST_F(WebServerTest, PortTextThatIsNoPortFailsToListen)
{
    const QString free = QString::number(freePort());
    const struct { QString text; bool listens; } cases[] = {
        {QStringLiteral("70000"), false}, {QStringLiteral("65536"), false},
        {QStringLiteral("0"), false},     {QStringLiteral("-1"), false},
        {QStringLiteral("abc"), false},   {QStringLiteral("80a"), false},
        {QStringLiteral("4294971760"), false}, // 2^32 + 4464
        {free, true},                     {QLatin1Char(' ') + free + QLatin1Char(' '), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        web.settings.WriteSetting(QStringLiteral("WebServer"), QStringLiteral("Port"), c.text);
        WebServer server(web.settings, web.clock);
        EXPECT_EQ(server.InitWebServer(), c.listens);
        EXPECT_EQ(server.WebServerStarted(), c.listens);
        if (c.listens) {
            EXPECT_EQ(QString::number(server.WebPort()), free);
        }
    }
}

} // namespace
