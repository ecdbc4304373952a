#include "encoder/LiveStreamServer.h"

#include "base/Log.h"

namespace korvanet {

LiveStreamServer::LiveStreamServer(QByteArray header, int maxClients, QObject *parent)
    : QObject(parent), m_header(std::move(header)), m_maxClients(maxClients)
{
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
    m_server.close();
    const QList<StreamClient *> clients = std::exchange(m_clients, {});
    for (StreamClient *client : clients) {
        client->disconnect(this);
        client->abort();
        delete client;
    }
    m_recent.clear();
}

int LiveStreamServer::clientCount() const
{
    int n = 0;
    for (const StreamClient *client : m_clients)
        n += client->isStreaming() ? 1 : 0;
    return n;
}

void LiveStreamServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *client = new StreamClient(socket, this);
        m_clients.append(client);
        connect(client, &StreamClient::requestReceived, this, [this, client] { onRequest(client); });
        connect(client, &StreamClient::gone, this, [this, client] { onGone(client); });
    }
}

void LiveStreamServer::onRequest(StreamClient *client)
{
    const int id = m_nextClientId++;
    if (client->request().kind == StreamRequest::Kind::MmsDescribe) {
        client->describe(m_header, id);
        return;
    }
    if (clientCount() >= m_maxClients) {
        qCInfo(lcEncoder) << "a listener was refused: the limit of" << m_maxClients << "is reached";
        client->refuseFull();
        return;
    }
    client->startStreaming(m_header, id, m_recent);
    Q_EMIT clientCountChanged(clientCount());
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
    m_recent.push_back(page);
    while (m_recent.size() > 1 && page.timeMs - m_recent.front().timeMs > BurstMs)
        m_recent.pop_front();
    const QList<StreamClient *> clients = m_clients;
    for (StreamClient *client : clients)
        if (client->isStreaming())
            client->send(page);
}

} // namespace korvanet
