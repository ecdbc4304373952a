#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

namespace korvanet {

// The server side of TLS for the HTTPS port: TLS 1.2 and 1.3 only, forward-secret
// AEAD suites only, no client certificates. `chain` is the leaf first.
QSslConfiguration tlsServerConfiguration(const QList<QSslCertificate> &chain, const QSslKey &key);

// The HTTPS port's listener. Each accepted connection is a QSslSocket whose server
// handshake starts at once, and it is handed on as a pending connection right away:
// the handshake runs in the event loop like any read, and a connection still in it
// holds a slot as an incomplete request does. Main thread.
class TlsListener : public QTcpServer
{
    Q_OBJECT
public:
    explicit TlsListener(QSslConfiguration configuration, QObject *parent = nullptr);

    // For the connections accepted from now on (a renewed certificate).
    void setConfiguration(const QSslConfiguration &configuration) { m_configuration = configuration; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration m_configuration;
};

} // namespace korvanet
