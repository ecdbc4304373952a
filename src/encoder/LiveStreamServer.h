#pragma once

#include "base/AcceptRetry.h"
#include "base/Log.h"
#include "base/QuietLine.h"
#include "encoder/PacketFanout.h"
#include "encoder/StreamClient.h"

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <optional>

namespace korvanet {

// The live stream on the broadcast port, under any path. It runs on the main
// thread's event loop: socket work never blocks, and the worker hands it packets
// by queued calls. Every listener first gets the header and about one preroll of
// recent packets, then the live packets, all shared pages; one that falls more
// than MaxBehindMs behind is dropped.
//
// Listeners are bounded by the connection limit (503 beyond it). Connections that
// are not listeners (no complete request yet, a describe answer going out) are
// bounded apart: at most MaxWaitingConnections (a new one takes the place of the
// one that has waited longest), each closed when it is not streaming within the
// request time-out.
class LiveStreamServer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultRequestTimeout{10000};
    static constexpr int MaxWaitingConnections = 64;

    LiveStreamServer(QByteArray header, int maxClients, QObject *parent = nullptr);
    ~LiveStreamServer() override;

    bool listen(quint16 port, QString *error);
    quint16 serverPort() const { return m_server.serverPort(); }
    // Closes the port and every connection.
    void close();

    void addPacket(const StreamPage &page);
    // Listeners now receiving the stream (describe requests do not count).
    int clientCount() const { return m_listeners.count(); }
    // Listeners served elsewhere (the browser stream) that share the connection limit.
    void setOtherListeners(int count) { m_otherListeners = count; }
    // Every open connection, listeners or not.
    int openConnections() const { return int(m_clients.size()) + m_listeners.count(); }
    // Bytes of incomplete request heads held for all connections.
    qint64 pendingHeadBytes() const;

    // Seam for tests: how long a connection may take to become a listener.
    // Connections still waiting get the new time-out from now.
    void setRequestTimeout(std::chrono::milliseconds timeout);

    static constexpr qint64 BurstMs = 3100; // the muxer's preroll
    static constexpr qint64 MaxBehindMs = 10000;

Q_SIGNALS:
    void clientCountChanged(int count);

private:
    void onNewConnection();
    void admit(QTcpSocket *socket);
    void closeLongestWaiting(const QTcpSocket &newcomer);
    int waitingConnections() const { return int(m_clients.size()); }
    void onTimedOut(const QString &reason);
    void onRequest(StreamClient *client);
    void onGone(StreamClient *client);

    QTcpServer m_server;
    QByteArray m_header;
    QByteArray m_framedHeader;
    int m_maxClients;
    int m_otherListeners = 0;
    int m_nextClientId = 1;
    QList<StreamClient *> m_clients; // not yet listeners
    PacketFanout m_listeners;
    std::chrono::milliseconds m_requestTimeout = DefaultRequestTimeout;
    QuietLine m_refusalLine;
    QuietLine m_timeoutLine;
    AcceptRetry m_acceptRetry{m_server, QStringLiteral("the streaming port"), lcEncoder()};
};

} // namespace korvanet
