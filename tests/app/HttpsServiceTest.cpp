// The HTTPS port as the program runs it: its own certificate made at start, or the
// owner's pair, renewed on disk and served to the next connection, and a refused
// renewal that leaves the served pair in place.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "OwnNetwork.h"

#include "app/HttpsService.h"
#include "tls/TlsCertificate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// A pair of the owner's in `folder`, made `daysAgo` days ago (825 days make an expired one).
CertificateFiles ownerPair(const QString &folder, const QString &name, int daysAgo = 0)
{
    const CertificateFiles files{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
    const QString failure = makeSelfSignedCertificate(files, {{name}, {QStringLiteral("127.0.0.1")}},
                                                      QDateTime::currentDateTimeUtc().addDays(-daysAgo));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    return files;
}

QString fingerprintOf(const QString &certificatePath)
{
    return certificateFileFingerprint(certificatePath);
}

// The fingerprint of the certificate a new connection to `port` is served.
QString servedFingerprint(quint16 port)
{
    const ToolResult r = runTool(
        "sh", {"-c", QStringLiteral("openssl s_client -connect 127.0.0.1:%1 </dev/null 2>/dev/null | openssl x509 "
                                    "-noout -fingerprint -sha256")
                         .arg(port)});
    return r.out.trimmed().section('=', 1);
}

// Moves `from`'s files over `to`'s, each replaced whole, as a renewal does.
void renew(const CertificateFiles &from, const CertificateFiles &to)
{
    for (const auto &[source, target] : {std::pair{from.keyPath, to.keyPath}, {from.certificatePath, to.certificatePath}}) {
        ASSERT_EQ(::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()), 0);
    }
}

class HttpsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tlsPort = unusedPort();
        fixture.store().WriteSetting("TLS", "Active", "1");
        fixture.store().WriteSetting("TLS", "Port", QString::number(tlsPort));
    }
    ToolResult curl(const QString &pin, const QString &path, const QStringList &more = {}) const
    {
        return runTool("curl", QStringList{"-s", "-k", "--pinnedpubkey", "sha256//" + pin,
                                           QStringLiteral("https://127.0.0.1:%1%2").arg(tlsPort).arg(path)}
                                   + more);
    }

    CoreFixture fixture;
    quint16 tlsPort = 0;
};

TEST_F(HttpsServiceTest, MakesItsOwnCertificateAndServesThePagesWithIt)
{
    ASSERT_EQ(fixture.start(), std::nullopt);
    HttpsService &https = fixture.core->https();
    ASSERT_TRUE(waitUntil([&] { return !https.fingerprint().isEmpty(); }));
    const CertificateFiles own = HttpsService::ownFiles(fixture.home.path());
    EXPECT_EQ(fingerprintOf(own.certificatePath), https.fingerprint());
    EXPECT_EQ(QFileInfo(own.keyPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(servedFingerprint(tlsPort), https.fingerprint());

    const ToolResult page = curl(https.publicKeyPin(), "/listen.html", {"-u", "radio:secret", "-o", "/dev/null",
                                                                          "-w", "%{http_code}"});
    EXPECT_EQ(page.out, "200") << page.err.toStdString();
    EXPECT_EQ(curl(https.publicKeyPin(), "/listen.html", {"-o", "/dev/null", "-w", "%{http_code}"}).out, "401");

    // The next start serves the same certificate: a user who checked it once need not again.
    const QString first = https.fingerprint();
    fixture.core->shutdown();
    fixture.core.reset();
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !fixture.core->https().fingerprint().isEmpty(); }));
    EXPECT_EQ(fixture.core->https().fingerprint(), first);
}

TEST_F(HttpsServiceTest, TheOwnersRenewedPairIsServedToTheNextConnectionAndABadOneIsRefused)
{
    const QString folder = fixture.home.filePath("owner");
    QDir().mkpath(folder);
    const CertificateFiles live = ownerPair(folder, "live");
    fixture.store().WriteSetting("TLS", "Certificate", live.certificatePath);
    fixture.store().WriteSetting("TLS", "Key", live.keyPath);
    const QString firstFingerprint = fingerprintOf(live.certificatePath);
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return servedFingerprint(tlsPort) == firstFingerprint; }, 10000));
    EXPECT_FALSE(QDir(fixture.home.filePath("tls")).exists()) << "no certificate of its own is made";

    const CertificateFiles renewed = ownerPair(folder, "renewed");
    const QString renewedFingerprint = fingerprintOf(renewed.certificatePath);
    renew(renewed, live);
    EXPECT_TRUE(waitUntil([&] { return servedFingerprint(tlsPort) == renewedFingerprint; }, 15000));

    // An expired pair is refused: the renewed one stays.
    const CertificateFiles expired = ownerPair(folder, "expired", 900);
    renew(expired, live);
    waitUntil([] { return false; }, 2500); // past the settling of the change
    EXPECT_EQ(servedFingerprint(tlsPort), renewedFingerprint);
    EXPECT_EQ(fixture.core->https().fingerprint(), renewedFingerprint);
}

// While HTTPS serves, the web port answers the home network only, and the HTTPS port
// everybody: a client with an internet address, in the test's own network namespace.
TEST(HttpsFromOutside, TheWebPortAnswersTheHomeOnlyWhileHttpsServes)
{
    if (!inOwnNetwork())
        return;
    const QString outside = QStringLiteral("203.0.113.5");
    ASSERT_EQ(runTool("ip", {"addr", "add", outside + "/32", "dev", "lo"}).exitCode, 0);
    CoreFixture fixture;
    const quint16 tlsPort = unusedPort();
    fixture.store().WriteSetting("TLS", "Active", "1");
    fixture.store().WriteSetting("TLS", "Port", QString::number(tlsPort));
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !fixture.core->https().fingerprint().isEmpty(); }));

    const auto webPortAnswers = [&](const QString &from) {
        QTcpSocket socket;
        socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress(OwnNetworkLanAddress), fixture.webPort);
        socket.write("GET /listen.html HTTP/1.1\r\nHost: x\r\n" + basicAuthorization("radio", "secret")
                     + "\r\n\r\n");
        return readToClose(socket).startsWith("HTTP/1.1 200");
    };
    const auto httpsAnswers = [&](const QString &from) {
        return runTool("curl", {"-s", "-k", "--interface", from, "-u", "radio:secret", "-o", "/dev/null", "-w",
                                "%{http_code}",
                                QStringLiteral("https://%1:%2/listen.html").arg(OwnNetworkLanAddress).arg(tlsPort)})
                   .out
            == "200";
    };
    EXPECT_TRUE(webPortAnswers(OwnNetworkLanAddress));
    EXPECT_FALSE(webPortAnswers(outside)) << "the password crossed the internet in clear";
    EXPECT_TRUE(httpsAnswers(outside));
    EXPECT_TRUE(httpsAnswers(OwnNetworkLanAddress));

    // HTTPS off again: the web port is as it always was.
    fixture.store().WriteSetting("TLS", "Active", "0");
    fixture.core->https().apply();
    EXPECT_TRUE(webPortAnswers(outside));
}

} // namespace
