#include "web/TlsListener.h"

#include <QSslCipher>
#include <QSslKey>
#include <QSslSocket>

namespace korvanet {
namespace {

// TLS 1.2: ephemeral ECDH with AES-GCM or ChaCha20 only (no RC4, 3DES, CBC, export,
// anonymous or static-key suites). TLS 1.3's own suites are all of that kind.
const QString Tls12Suites = QStringLiteral("ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                           "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
const QString Tls13Suites = QStringLiteral("TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");

} // namespace

QSslConfiguration tlsServerConfiguration(const QList<QSslCertificate> &chain, const QSslKey &key)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setCiphers(Tls12Suites + QLatin1Char(':') + Tls13Suites);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Tickets would need their key rotated; sessions are cheap to make again.
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    configuration.setSslOption(QSsl::SslOptionDisableCompression, true);
    return configuration;
}

TlsListener::TlsListener(QSslConfiguration configuration, QObject *parent)
    : QTcpServer(parent), m_configuration(std::move(configuration))
{
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_configuration);
    socket->startServerEncryption();
    addPendingConnection(socket);
}

} // namespace korvanet
