#include "tls/TlsCertificate.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvanet;

namespace {

// Runs a shell line of the openssl tool in `folder`: its standard output, with its
// standard error after it (where "openssl ec -check" reports).
QString shell(const QString &folder, const QString &line)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    EXPECT_TRUE(process.waitForFinished(-1)) << line.toStdString();
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << line.toStdString() << "\n" << errors.toStdString();
    return output + errors;
}

mode_t modeOf(const QString &path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class TlsCertificateTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return folder.filePath(name); }
    CertificateFiles filesIn(const QString &name) const
    {
        return {path(name + QStringLiteral("/cert.pem")), path(name + QStringLiteral("/key.pem"))};
    }

    QTemporaryDir folder;
    // Whole seconds, as the certificate holds them.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const CertificateNames names{{"myhost", "localhost"}, {"127.0.0.1", "::1", "192.168.1.5"}};
};

TEST_F(TlsCertificateTest, MadePairIsWhatTheOpensslToolAndBrowsersExpect)
{
    // Two missing folders: both made owner-only.
    const CertificateFiles files{path("state/tls/cert.pem"), path("state/tls/key.pem")};
    ASSERT_EQ(makeSelfSignedCertificate(files, names, now), "");
    EXPECT_EQ(modeOf(path("state")), 0700u);
    EXPECT_EQ(modeOf(path("state/tls")), 0700u);
    EXPECT_EQ(modeOf(files.keyPath), 0600u);

    const QString dir = path("state/tls");
    const QString text = shell(dir, "openssl x509 -noout -text -in cert.pem");
    for (const char *expected : {
             "Version: 3 (0x2)", "Signature Algorithm: ecdsa-with-SHA256", "Public Key Algorithm: id-ecPublicKey",
             "ASN1 OID: prime256v1", "Subject: CN = myhost, O = Korvanet", "Issuer: CN = myhost, O = Korvanet",
             "X509v3 Subject Alternative Name: \n                DNS:myhost, DNS:localhost, IP Address:127.0.0.1, "
             "IP Address:0:0:0:0:0:0:0:1, IP Address:192.168.1.5",
             "X509v3 Basic Constraints: critical\n                CA:FALSE",
             "X509v3 Key Usage: critical\n                Digital Signature\n",
             "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n",
             "X509v3 Subject Key Identifier: \n"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    // 128 bits with the top one set: 32 hex digits.
    EXPECT_TRUE(QRegularExpression("^serial=[89A-F][0-9A-F]{31}\n$")
                    .match(shell(dir, "openssl x509 -noout -serial -in cert.pem")).hasMatch());
    EXPECT_TRUE(shell(dir, "openssl ec -check -noout -in key.pem").contains("EC Key valid."));

    const LoadedPair loaded = loadCertificatePair(files, now);
    ASSERT_TRUE(loaded.pair) << loaded.refusal.toStdString();
    const CertificatePair &pair = *loaded.pair;
    EXPECT_EQ(pair.certificate, QSslCertificate(readFile(files.certificatePath)));
    EXPECT_TRUE(pair.chain.isEmpty());
    EXPECT_EQ(pair.key.algorithm(), QSsl::Ec);
    EXPECT_EQ(pair.certificate.effectiveDate(), now.addDays(-1));
    EXPECT_EQ(pair.expires, now.addDays(825));

    const QString fingerprint = shell(dir, "openssl x509 -noout -fingerprint -sha256 -in cert.pem");
    EXPECT_EQ("sha256 Fingerprint=" + certificateFingerprint(pair.certificate) + "\n", fingerprint);
    EXPECT_EQ(certificateFileFingerprint(files.certificatePath), certificateFingerprint(pair.certificate));
    const QString pin = shell(dir, "openssl x509 -pubkey -noout -in cert.pem | openssl pkey -pubin -outform der"
                                   " | openssl dgst -sha256 -binary | base64");
    EXPECT_EQ(publicKeyPin(pair.certificate) + "\n", pin);

    EXPECT_TRUE(certificateCovers(pair.certificate, names));
    EXPECT_TRUE(certificateCovers(pair.certificate, {{"LOCALHOST"}, {"0:0::1"}}));
    EXPECT_FALSE(certificateCovers(pair.certificate, {{"myhost"}, {"127.0.0.1", "192.168.1.6"}}));
    EXPECT_FALSE(certificateCovers(pair.certificate, {{"myhost", "otherhost"}, {}}));

    // Made again over the old pair: replaced whole, nothing left beside.
    ASSERT_EQ(makeSelfSignedCertificate(files, names, now), "");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"cert.pem", "key.pem"}));
    EXPECT_EQ(modeOf(files.keyPath), 0600u);
    const LoadedPair again = loadCertificatePair(files, now);
    ASSERT_TRUE(again.pair) << again.refusal.toStdString();
    EXPECT_NE(certificateFingerprint(again.pair->certificate), certificateFingerprint(pair.certificate));
}

// Answers "ok" over TLS with a loaded pair, on 127.0.0.1.
class OkServer
{
public:
    explicit OkServer(const CertificatePair &pair)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(pair.certificate);
        configuration.setPrivateKey(pair.key);
        server.setSslConfiguration(configuration);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    }

    QSslServer server;
};

// Runs curl while the event loop serves; its output, or its exit code as "exit <n>".
QString curl(const QStringList &arguments)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("curl"), QStringList{"--silent", "--noproxy", "*"} + arguments);
    loop.exec();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("exit %1").arg(process.exitCode());
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(TlsCertificateTest, CurlTrustsTheServedPairByItsNameAndPin)
{
    ASSERT_EQ(makeSelfSignedCertificate(filesIn("a"), names, now), "");
    ASSERT_EQ(makeSelfSignedCertificate(filesIn("b"), names, now), "");
    const LoadedPair a = loadCertificatePair(filesIn("a"), now);
    const LoadedPair b = loadCertificatePair(filesIn("b"), now);
    ASSERT_TRUE(a.pair && b.pair);
    OkServer server(*a.pair);
    const QString port = QString::number(server.server.serverPort());
    const QStringList trusting = {"--cacert", filesIn("a").certificatePath, "--resolve", "myhost:" + port + ":127.0.0.1"};

    // curl's exit codes: 90, the public key does not match the pin; 60, the certificate is
    // not trusted or not for the name asked.
    const struct { const char *name; QStringList arguments; const char *answer; } cases[] = {
        {"its name", trusting + QStringList{"https://myhost:" + port + "/"}, "ok"},
        {"its address", trusting + QStringList{"https://127.0.0.1:" + port + "/"}, "ok"},
        {"its pin", trusting + QStringList{"--pinnedpubkey", "sha256//" + publicKeyPin(a.pair->certificate),
                                           "https://myhost:" + port + "/"}, "ok"},
        {"another pin", trusting + QStringList{"--pinnedpubkey", "sha256//" + publicKeyPin(b.pair->certificate),
                                               "https://myhost:" + port + "/"}, "exit 90"},
        {"another certificate", {"--cacert", filesIn("b").certificatePath, "https://127.0.0.1:" + port + "/"}, "exit 60"},
        {"a name it lacks", {"--cacert", filesIn("a").certificatePath, "--resolve", "otherhost:" + port + ":127.0.0.1",
                             "https://otherhost:" + port + "/"}, "exit 60"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(curl(c.arguments), c.answer) << c.name;
}

TEST_F(TlsCertificateTest, RefusesNamesACertificateCannotHold)
{
    const struct { CertificateNames names; const char *error; } cases[] = {
        {{{}, {}}, "no name or address"},
        {{{"myhost"}, {"192.168.1.300"}}, "\"192.168.1.300\" is not an IP address"},
        {{{"my host"}, {}}, "\"my host\" is not a host name"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(makeSelfSignedCertificate(filesIn("refused"), c.names, now).contains(c.error)) << c.error;
        EXPECT_FALSE(QFile::exists(path("refused/key.pem"))) << c.error;
    }
}

TEST_F(TlsCertificateTest, RefusalsNameTheFileAndTheReason)
{
    ASSERT_EQ(makeSelfSignedCertificate(filesIn("a"), names, now), "");
    ASSERT_EQ(makeSelfSignedCertificate(filesIn("b"), names, now), "");
    ASSERT_EQ(makeSelfSignedCertificate(filesIn("old"), names, now.addDays(-900)), "");
    writeFile(path("garbage.pem"), "not a certificate\n");
    writeFile(path("damaged-chain.pem"), readFile(path("a/cert.pem"))
                                             + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    shell(folder.path(), "openssl pkey -in a/key.pem -aes256 -passout pass:secret -out encrypted.pem");

    const struct
    {
        const char *name;
        const char *certificate;
        const char *key;
        QDateTime at;
        const char *namedFile;
        const char *reason;
    } cases[] = {
        {"expired", "old/cert.pem", "old/key.pem", now, "old/cert.pem", "the certificate expired on "},
        {"expired later", "a/cert.pem", "a/key.pem", now.addDays(826), "a/cert.pem", "the certificate expired on "},
        {"not yet valid", "a/cert.pem", "a/key.pem", now.addDays(-2), "a/cert.pem", "not valid yet, only from "},
        {"another's key", "a/cert.pem", "b/key.pem", now, "b/key.pem", "the key is not the one of the certificate in"},
        {"garbage certificate", "garbage.pem", "a/key.pem", now, "garbage.pem", "not a PEM certificate (no PEM block in it)"},
        {"garbage key", "a/cert.pem", "garbage.pem", now, "garbage.pem", "not a PEM private key (no PEM block in it)"},
        {"damaged chain", "damaged-chain.pem", "a/key.pem", now, "damaged-chain.pem", "certificate 2 of the file is damaged"},
        {"passphrase", "a/cert.pem", "encrypted.pem", now, "encrypted.pem", "the key has a passphrase"},
        {"missing certificate", "none.pem", "a/key.pem", now, "none.pem", "cannot read it: No such file"},
        {"missing key", "a/cert.pem", "none.pem", now, "none.pem", "cannot read it: No such file"},
    };
    for (const auto &c : cases) {
        const LoadedPair loaded = loadCertificatePair({path(c.certificate), path(c.key)}, c.at);
        EXPECT_FALSE(loaded.pair) << c.name;
        EXPECT_TRUE(loaded.refusal.startsWith(path(c.namedFile) + ": ")) << c.name << ": " << loaded.refusal.toStdString();
        EXPECT_TRUE(loaded.refusal.contains(c.reason)) << c.name << ": " << loaded.refusal.toStdString();
    }
}

TEST_F(TlsCertificateTest, LoadsPairsTheOpensslToolMade)
{
    const QString ecKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const struct
    {
        const char *name;
        QString commands;
        const char *keyHead;
        QSsl::KeyAlgorithm algorithm;
        qsizetype chain;
    } cases[] = {
        {"full chain", "openssl req -x509 " + ecKey + " -keyout ca.key -out ca.pem -days 30 -subj /CN=Test-CA"
                       " -addext basicConstraints=critical,CA:TRUE"
                       " && openssl req -new " + ecKey + " -keyout key.pem -out leaf.csr -subj /CN=leaf"
                       " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -out leaf.pem"
                       " && cat leaf.pem ca.pem > cert.pem",
         "-----BEGIN PRIVATE KEY-----", QSsl::Ec, 1},
        {"RSA, PKCS#8", "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 -subj /CN=rsa",
         "-----BEGIN PRIVATE KEY-----", QSsl::Rsa, 0},
        {"RSA, traditional", "openssl req -x509 -newkey rsa:2048 -nodes -keyout k8.pem -out cert.pem -days 30 -subj /CN=rsa"
                             " && openssl pkey -in k8.pem -traditional -out key.pem",
         "-----BEGIN RSA PRIVATE KEY-----", QSsl::Rsa, 0},
        {"EC, traditional", "openssl ecparam -name prime256v1 -genkey -noout -out key.pem"
                            " && openssl req -x509 -new -key key.pem -out cert.pem -days 30 -subj /CN=ec",
         "-----BEGIN EC PRIVATE KEY-----", QSsl::Ec, 0},
    };
    int row = 0;
    for (const auto &c : cases) {
        const QString dir = path(QString::number(++row));
        ASSERT_TRUE(QDir().mkpath(dir));
        shell(dir, c.commands);
        ASSERT_TRUE(readFile(dir + "/key.pem").startsWith(c.keyHead)) << c.name;

        // Made after the fixture's `now`, and in the same second.
        const LoadedPair loaded = loadCertificatePair({dir + "/cert.pem", dir + "/key.pem"},
                                                      QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(loaded.pair) << c.name << ": " << loaded.refusal.toStdString();
        EXPECT_EQ(loaded.pair->key.algorithm(), c.algorithm) << c.name;
        EXPECT_EQ(loaded.pair->chain.size(), c.chain) << c.name;
        if (c.chain > 0) {
            EXPECT_EQ(loaded.pair->certificate.subjectInfo(QSslCertificate::CommonName), QStringList{"leaf"});
            EXPECT_EQ(loaded.pair->chain.first(), QSslCertificate(readFile(dir + "/ca.pem")));
        }
    }
}

} // namespace
