/*
 * Handles one streaming-port connection from accept until it is answered or handed over.
 * onReadyRead gathers the request head up to MaxHeadBytes, parses it once complete and emits
 * requestReceived; the server then calls refuseFull, describe, or streamHead followed by
 * takeDescriptor. A single-shot timer started in the constructor drops the connection through
 * onRequestTimeout unless takeDescriptor or abort stops it first. abort and a socket disconnect
 * both end in gone.
 */
#include "encoder/StreamClient.h"

#include "base/AddressText.h"
#include "base/Log.h"
#include "encoder/PacketFanout.h"

namespace korvanet {
namespace {

QByteArray plainHead()
{
    // The answer head for Plain and MmsDescribe requests; it has no Content-Length, so the body
    // runs until the connection closes.
    return "HTTP/1.0 200 OK\r\n"
           "Content-Type: video/x-ms-asf\r\n"
           "Server: Korvanet\r\n"
           "Cache-Control: no-cache\r\n"
           "Pragma: no-cache\r\n"
           "Connection: close\r\n\r\n";
}

QByteArray mmsHead(int clientId)
{
    return "HTTP/1.0 200 OK\r\n"
           "Content-Type: application/x-mms-framed\r\n"
           "Server: Korvanet\r\n"
           "Cache-Control: no-cache\r\n"
           "Pragma: no-cache, client-id=" + QByteArray::number(clientId) + ", features=\"broadcast\"\r\n"
           "Connection: close\r\n\r\n";
}

} // namespace

QString PeerText(const QAbstractSocket &socket)
{
    return addressText(socket.peerAddress());
}

StreamClient::StreamClient(QTcpSocket *socket, std::chrono::milliseconds requestTimeout,
                           QObject *parent)
    : QObject(parent), m_socket(socket)
{
    // With this object as its parent, the socket is deleted along with the client.
    socket->setParent(this);
    // Qt would otherwise take in whatever a client sends, however much that is.
    socket->setReadBufferSize(MaxHeadBytes + 1);
    connect(socket, &QTcpSocket::readyRead, this, &StreamClient::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &StreamClient::gone);
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &StreamClient::onRequestTimeout);
    m_requestTimer.start(requestTimeout);
}

void StreamClient::onReadyRead()
{
    if (m_requestDone) {
        m_socket->readAll(); // players may send more; nothing of it matters
        return;
    }
    // Reads only enough to bring m_head to MaxHeadBytes + 1 bytes, e.g. with 100 bytes held and a
    // limit of 8192 it reads at most 8093.
    m_head += m_socket->read(MaxHeadBytes + 1 - m_head.size());
    switch (m_headEnd.update(m_head)) {
    case RequestHeadEnd::State::Incomplete:
        return;
    case RequestHeadEnd::State::TooLarge:
        qCInfo(lcEncoder).noquote() << QStringLiteral(
            "closed the stream connection of %1: its request head is larger than %2 bytes")
            .arg(PeerText(*m_socket)).arg(MaxHeadBytes);
        abort();
        return;
    case RequestHeadEnd::State::Complete:
        break;
    }
    m_requestDone = true;
    // Only the head up to its blank line is parsed; any bytes after it are discarded by the clear
    // and the readAll below.
    m_request = ParseStreamRequest(m_head.left(m_headEnd.length()));
    m_head.clear(); // a listener keeps no copy of its request
    m_socket->readAll();
    Q_EMIT requestReceived();
}

void StreamClient::setRequestTimeout(std::chrono::milliseconds timeout)
{
    // Re-arms only a running timer, so after takeDescriptor or abort has stopped it the call does
    // nothing.
    if (m_requestTimer.isActive())
        m_requestTimer.start(timeout);
}

void StreamClient::onRequestTimeout()
{
    // The reason tells a client that never completed its head apart from one whose request was
    // read but was not taken over in time.
    const QString what = m_requestDone ? QStringLiteral("did not take its answer")
                                       : QStringLiteral("sent no complete request (%1 bytes received)")
                                             .arg(m_head.size());
    Q_EMIT timedOut(QStringLiteral("%1 %2 within %3 s")
                        .arg(PeerText(*m_socket), what)
                        .arg(m_requestTimer.intervalAsDuration().count() / 1000.0));
    abort();
}

void StreamClient::refuseFull()
{
    m_socket->write("HTTP/1.0 503 Service Unavailable\r\n"
                    "Content-Type: text/plain\r\n"
                    "Content-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
    // disconnectFromHost closes only after the written answer has been sent.
    m_socket->disconnectFromHost();
}

void StreamClient::describe(const QByteArray &framedHeader, int clientId)
{
    m_socket->write(mmsHead(clientId));
    m_socket->write(framedHeader);
    m_socket->disconnectFromHost();
}

QByteArray StreamClient::streamHead(int clientId) const
{
    return m_request.kind == StreamRequest::Kind::MmsPlay ? mmsHead(clientId) : plainHead();
}

int StreamClient::takeDescriptor()
{
    m_requestTimer.stop();
    // Stopping the timer and cutting the socket's connections to this object keep
    // onRequestTimeout, onReadyRead and gone from running once the fan-out owns the descriptor.
    m_socket->disconnect(this);
    return PacketFanout::takeDescriptor(*m_socket);
}

void StreamClient::abort()
{
    m_requestTimer.stop();
    m_head.clear();
    // Resets the buffer and the head tracker, so nothing of the dropped request stays held.
    m_headEnd = RequestHeadEnd(HeadRules::Tolerant);
    m_socket->abort();
    Q_EMIT gone();
}

} // namespace korvanet
