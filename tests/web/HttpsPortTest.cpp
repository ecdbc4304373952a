// The HTTPS port beside the web port, seen by real TLS clients (openssl s_client,
// curl): only TLS 1.2 and 1.3 with forward-secret AEAD suites, the same pages,
// files and passwords as the web port, and handshakes that never finish give way.
#include "WebTestSupport.h"

#include "AudioTestRig.h"
#include "web/TlsListener.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// A self-signed P-256 certificate for 127.0.0.1 and localhost, made by openssl.
struct TestCertificate
{
    // The key and certificate are written into the given folder. made records whether openssl
    // exited with 0, and SetUp asserts it before anything starts.
    explicit TestCertificate(const QString &folder)
        : certificatePath(folder + "/cert.pem"), keyPath(folder + "/key.pem")
    {
        made = runTool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", keyPath, "-out", certificatePath, "-days", "2", "-subj",
                                   "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"})
                   .exitCode
            == 0;
        // curl's pin is the base64 SHA-256 of the DER-encoded public key, produced by an openssl
        // pipeline run through sh.
        const ToolResult pin = runTool(
            "sh", {"-c", "openssl x509 -in '" + certificatePath
                             + "' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary "
                               "| base64"});
        // trimmed drops base64's trailing newline so the pin can follow "sha256//" directly.
        publicKeyPin = pin.out.trimmed();
    }
    QSslConfiguration configuration() const
    {
        QFile key(keyPath);
        key.open(QIODevice::ReadOnly);
        // The key is read as an EC key, matching the prime256v1 key made above.
        return tlsServerConfiguration(QSslCertificate::fromPath(certificatePath), QSslKey(&key, QSsl::Ec));
    }

    QString certificatePath;
    QString keyPath;
    QString publicKeyPin;
    bool made = false;
};

class HttpsPort : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(certificate.made);
        // Each dispatched request appends whether it was judged to come from another site. Only
        // paths starting with /default.asp get a page; every other path gets nullopt.
        web.server->setPageDispatcher([this](const PageRequest &r, const PageAnswer &answer) {
            fromOtherSite.push_back(r.fromOtherSite);
            answer(r.path.startsWith(QLatin1String("/default.asp")) ? std::optional(QStringLiteral("<p>ラジオ</p>"))
                                                                    : std::nullopt);
        });
        // Port 0 asks for any free port, and tlsPort() reports the one chosen.
        ASSERT_TRUE(web.server->startTls(0, certificate.configuration()));
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(web.server->tlsPort()).arg(path);
    }
    // curl trusting only this certificate and its public key.
    ToolResult curl(const QStringList &args) const
    {
        // --cacert alone would accept this certificate. The pin also requires the server's public
        // key to match, so a different key fails.
        return runTool("curl", QStringList{"-s", "--cacert", certificate.certificatePath, "--pinnedpubkey",
                                           "sha256//" + certificate.publicKeyPin}
                                   + args);
    }
    ToolResult sClient(const QStringList &args) const
    {
        // The 15-second limit ends a stalled handshake instead of blocking the test. Whether a
        // cipher was negotiated is read from s_client's output.
        return runTool("openssl", QStringList{"s_client", "-connect",
                                              QStringLiteral("127.0.0.1:%1").arg(web.server->tlsPort())}
                                      + args,
                       15000);
    }

    WebFixture web;
    // Members are built in declaration order, so web exists and its folder is known before the
    // certificate is made.
    TestCertificate certificate{web.folder()};
    std::vector<bool> fromOtherSite;
};

TEST_F(HttpsPort, OnlyTls12And13WithForwardSecretAeadSuites)
{
    // Accepted rows are TLS 1.3, and TLS 1.2 ECDHE with AES-GCM or ChaCha20-Poly1305 under the
    // ECDSA certificate. Refused rows lower SECLEVEL to 0 so the client itself offers the weak
    // choice, and any refusal must come from the server.
    const struct
    {
        const char *name;
        QStringList args;
        bool accepted;
    } cases[] = {
        {"TLS 1.3", {"-tls1_3"}, true},
        {"TLS 1.2, ECDHE with AES-GCM", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, true},
        {"TLS 1.2, ECDHE with ChaCha20", {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}, true},
        {"TLS 1.1", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, false},
        {"TLS 1.0", {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"}, false},
        {"CBC without AEAD", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA"}, false},
        {"3DES", {"-tls1_2", "-cipher", "DES-CBC3-SHA:ECDHE-ECDSA-DES-CBC3-SHA:@SECLEVEL=0"}, false},
        {"no encryption", {"-tls1_2", "-cipher", "eNULL:@SECLEVEL=0"}, false},
        {"anonymous", {"-tls1_2", "-cipher", "aNULL:@SECLEVEL=0"}, false},
        {"export and RC4", {"-tls1_2", "-cipher", "EXP:RC4:@SECLEVEL=0"}, false},
        {"no forward secrecy", {"-tls1_2", "-cipher", "kRSA:kECDHe:kECDHr:kPSK:@SECLEVEL=0"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = sClient(c.args);
        ASSERT_TRUE(r.finished);
        // s_client prints "Cipher is (NONE)" when no cipher was agreed, so any other name after
        // "Cipher is " means a handshake succeeded.
        const bool negotiated = r.out.contains("Cipher is ") && !r.out.contains("Cipher is (NONE)");
        EXPECT_EQ(negotiated, c.accepted) << r.out.right(400).toStdString() << r.err.right(400).toStdString();
    }
    // Refused handshakes leave no connection behind.
    EXPECT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }));
}

TEST_F(HttpsPort, PagesAndFilesWithThePasswordOnly)
{
    const ToolResult page = curl({"-u", "user:pass", url("/default.asp")});
    EXPECT_EQ(page.exitCode, 0) << page.err.toStdString();
    EXPECT_TRUE(page.out.startsWith("<p>") && page.out.endsWith("</p>")) << page.out.toStdString();
    // The body goes to /dev/null, so the output is only the status code printed by -w.
    const ToolResult without = curl({"-o", "/dev/null", "-w", "%{http_code}", url("/default.asp")});
    EXPECT_EQ(without.out, QStringLiteral("401"));

    // A file large enough to take many writes, whole and by range.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The size is 3 MiB plus 17 bytes, so the transfer ends on a partial write. The pattern (i *
    // 131) ^ (i >> 11) varies with the offset, so a misplaced or repeated block shows up as a
    // mismatch.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 11));
    writeFile(web.folder() + "/big.bin", bytes);
    const QString saved = web.folder() + "/got.bin";
    const ToolResult file = curl({"-u", "user:pass", "-o", saved, url("/big.bin")});
    EXPECT_EQ(file.exitCode, 0) << file.err.toStdString();
    EXPECT_TRUE(readFile(saved) == bytes) << readFile(saved).size() << " bytes came";
    // -r 1000000- asks for everything from offset 1000000 to the end, which must equal the
    // original's tail.
    const ToolResult range = curl({"-u", "user:pass", "-r", "1000000-", "-o", saved, url("/big.bin")});
    EXPECT_EQ(range.exitCode, 0);
    EXPECT_TRUE(readFile(saved) == bytes.mid(1000000)) << readFile(saved).size() << " bytes came";
    // A pinned key that is not the server's is refused by the client.
    const ToolResult otherPin = runTool("curl", {"-s", "--cacert", certificate.certificatePath, "--pinnedpubkey",
                                                 "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "-u",
                                                 "user:pass", url("/default.asp")});
    EXPECT_NE(otherPin.exitCode, 0);
}

// A page of the HTTPS port is its own site there: its forms act. The same host's
// plain page is another origin, as browsers count them.
TEST_F(HttpsPort, ItsOwnPagesAreItsOwnSite)
{
    const QString port = QString::number(web.server->tlsPort());
    // The same request is sent twice, first with the HTTPS port's own origin and then with http on
    // the same host and port. The schemes differ, so only the second is another site.
    for (const QString &origin : {"https://127.0.0.1:" + port, "http://127.0.0.1:" + port})
        curl({"-u", "user:pass", "-H", "Origin: " + origin, "-o", "/dev/null", url("/default.asp?F1=FM1")});
    EXPECT_EQ(fromOtherSite, (std::vector<bool>{false, true}));
}

TEST_F(HttpsPort, HandshakesThatNeverFinishGiveWayAndTimeOut)
{
    // 200 clients that connect and never start their handshake: they hold slots as
    // incomplete requests do, so a real client still gets its page.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // These are plain TCP connections that never send a ClientHello.
    for (int i = 0; i < 200; ++i)
        silent.push_back(connectTo(web.server->tlsPort()));
    // All 200 are open before curl connects, so curl's success shows they do not crowd out a real
    // client.
    ASSERT_TRUE(waitUntil([&] { return web.server->openConnections() == 200; }));
    const ToolResult page = curl({"-u", "user:pass", url("/default.asp")});
    EXPECT_EQ(page.exitCode, 0) << page.err.toStdString();
    EXPECT_EQ(web.exchange(web.get("/default.asp")).left(15), "HTTP/1.1 200 OK") << "the web port answers too";

    // And a handshake that does not finish in time is closed.
    web.server->setHandshakeTimeout(std::chrono::milliseconds(300));
    auto late = connectTo(web.server->tlsPort());
    // Clearing closes the 200 silent sockets, leaving late as the only connection.
    silent.clear();
    ASSERT_TRUE(waitUntil([&] { return web.server->openConnections() <= 1; }));
    // The server has up to 5000 ms to close late once its 300 ms handshake limit has passed.
    EXPECT_TRUE(waitUntil([&] { return late->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return web.server->openConnections() == 0; }));
}

TEST_F(HttpsPort, APortInUseLeavesTheWebPortServing)
{
    QTcpServer holder;
    // holder occupies a free IPv4 port, so startTls on that port has to fail.
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 0));
    EXPECT_FALSE(web.server->startTls(holder.serverPort(), certificate.configuration()));
    EXPECT_FALSE(web.server->tlsStarted());
    EXPECT_EQ(web.exchange(web.get("/default.asp")).left(15), "HTTP/1.1 200 OK");
    // Once the port is released, the same startTls succeeds, so a failed start leaves TLS
    // startable later.
    holder.close();
    EXPECT_TRUE(web.server->startTls(holder.serverPort(), certificate.configuration()));
    const ToolResult page = curl({"-u", "user:pass", url("/default.asp")});
    EXPECT_EQ(page.exitCode, 0) << page.err.toStdString();
}

} // namespace
