#include "encoder/LiveStreamServer.h"

#include "base/Log.h"
#include "encoder/AsfLayout.h"
#include "http/RequestHead.h"

#include <sys/socket.h>

namespace korvanet {
namespace {

// A player's request is a few hundred bytes; one that needs more than this to
// arrive complete is not let past a full count of waiting connections.
constexpr qsizetype PeekBytes = 8 * 1024;
// Qt stops accepting after a failed accept (no descriptor left); listen again after this.

// Whether the whole request head is already there, left in place for the client
// to read as usual.
bool requestArrived(const QTcpSocket &socket)
{
    QByteArray peeked(PeekBytes, Qt::Uninitialized);
    const ssize_t n = ::recv(int(socket.socketDescriptor()), peeked.data(), size_t(peeked.size()),
                             MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && requestHeadLength(QByteArrayView(peeked).first(n), HeadRules::Tolerant) >= 0;
}

} // namespace

LiveStreamServer::LiveStreamServer(QByteArray header, int maxClients, QObject *parent)
    : QObject(parent), m_header(std::move(header)), m_framedHeader(MmshChunk('H', 0, m_header)),
      m_maxClients(maxClients),
      m_listeners({.burstMs = BurstMs, .maxBehindMs = MaxBehindMs, .maxBehindBytes = 0,
                   .name = QStringLiteral("listener")})
{
    connect(&m_listeners, &PacketFanout::countChanged, this, &LiveStreamServer::clientCountChanged);
    connect(&m_server, &QTcpServer::newConnection, this, &LiveStreamServer::onNewConnection);
}

LiveStreamServer::~LiveStreamServer()
{
    close();
}

bool LiveStreamServer::listen(quint16 port, QString *error)
{
    if (m_server.listen(QHostAddress::Any, port))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on port %1: %2").arg(port).arg(m_server.errorString());
    return false;
}

void LiveStreamServer::close()
{
    m_acceptRetry.stop();
    m_server.close();
    const QList<StreamClient *> clients = std::exchange(m_clients, {});
    for (StreamClient *client : clients) {
        client->disconnect(this);
        client->abort();
        delete client;
    }
    m_listeners.closeAll();
}

qint64 LiveStreamServer::pendingHeadBytes() const
{
    qint64 bytes = 0;
    for (const StreamClient *client : m_clients)
        bytes += client->headBytes();
    return bytes;
}

void LiveStreamServer::setRequestTimeout(std::chrono::milliseconds timeout)
{
    m_requestTimeout = timeout;
    for (StreamClient *client : std::as_const(m_clients))
        client->setRequestTimeout(timeout);
}

void LiveStreamServer::onNewConnection()
{
    m_acceptRetry.accepted();
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Idle and slow connections cannot lock listeners out: the one that has waited
        // longest for its request gives way. A listener whose request came with its
        // connection pushes nobody out.
        if (waitingConnections() >= MaxWaitingConnections && !requestArrived(*socket))
            closeLongestWaiting(*socket);
        admit(socket);
    }
}

void LiveStreamServer::admit(QTcpSocket *socket)
{
    auto *client = new StreamClient(socket, m_requestTimeout, this);
    m_clients.append(client);
    connect(client, &StreamClient::requestReceived, this, [this, client] { onRequest(client); });
    connect(client, &StreamClient::timedOut, this, &LiveStreamServer::onTimedOut);
    connect(client, &StreamClient::gone, this, [this, client] { onGone(client); });
}

void LiveStreamServer::closeLongestWaiting(const QTcpSocket &newcomer)
{
    StreamClient *oldest = m_clients.takeFirst();
    if (const std::optional<int> closed = m_refusalLine.next())
        qCWarning(lcEncoder).noquote() << QStringLiteral(
            "the streaming port keeps at most %1 connections waiting for their request: it closed "
            "the one from %2 that waited longest, for a new one from %3 (%4 closed so since this was "
            "last logged; this line repeats at most once a minute)")
            .arg(MaxWaitingConnections).arg(PeerText(oldest->socket()), PeerText(newcomer)).arg(*closed);
    oldest->disconnect(this);
    oldest->abort();
    oldest->deleteLater();
}

void LiveStreamServer::onTimedOut(const QString &reason)
{
    if (const std::optional<int> closed = m_timeoutLine.next())
        qCInfo(lcEncoder).noquote() << QStringLiteral(
            "closed a stream connection: %1 (%2 such in all since this was last logged; this "
            "line repeats at most once a minute)").arg(reason).arg(*closed);
}

void LiveStreamServer::onRequest(StreamClient *client)
{
    const int id = m_nextClientId++;
    if (client->request().kind == StreamRequest::Kind::MmsDescribe) {
        client->describe(m_framedHeader, id);
        return;
    }
    if (clientCount() + m_otherListeners >= m_maxClients) {
        qCInfo(lcEncoder) << "a listener was refused: the limit of" << m_maxClients << "is reached";
        client->refuseFull();
        return;
    }
    const bool framed = client->request().kind == StreamRequest::Kind::MmsPlay;
    const QByteArray head = client->streamHead(id);
    const int fd = client->takeDescriptor();
    m_clients.removeOne(client);
    client->disconnect(this);
    client->deleteLater();
    if (fd < 0) {
        qCWarning(lcEncoder) << "a listener was closed: no descriptor is free to keep its connection";
        return;
    }
    // The header goes out as chunk 0, the packets from 1 on.
    m_listeners.add(fd, {head, framed ? m_framedHeader : m_header},
                    framed ? PacketFanout::Framing::Mmsh : PacketFanout::Framing::Plain, 1);
}

void LiveStreamServer::onGone(StreamClient *client)
{
    if (!m_clients.removeOne(client))
        return;
    client->disconnect(this);
    client->deleteLater();
    Q_EMIT clientCountChanged(clientCount());
}

void LiveStreamServer::addPacket(const StreamPage &page)
{
    m_listeners.addPacket(page);
}

} // namespace korvanet
