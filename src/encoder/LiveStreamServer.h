#pragma once

#include "encoder/StreamClient.h"

#include <QList>
#include <QObject>
#include <QTcpServer>

#include <deque>

namespace korvanet {

// The live stream on the broadcast port, under any path. It runs on the main
// thread's event loop: socket work never blocks, and the worker hands it packets
// by queued calls. Every listener first gets the header and about one preroll of
// recent packets, then the live packets, all shared pages.
class LiveStreamServer : public QObject
{
    Q_OBJECT
public:
    LiveStreamServer(QByteArray header, int maxClients, QObject *parent = nullptr);
    ~LiveStreamServer() override;

    bool listen(quint16 port, QString *error);
    // Closes the port and every connection.
    void close();

    void addPacket(const StreamPage &page);
    // Listeners now receiving the stream (describe requests do not count).
    int clientCount() const;

    static constexpr qint64 BurstMs = 3100; // the muxer's preroll

Q_SIGNALS:
    void clientCountChanged(int count);

private:
    void onNewConnection();
    void onRequest(StreamClient *client);
    void onGone(StreamClient *client);

    QTcpServer m_server;
    QByteArray m_header;
    int m_maxClients;
    int m_nextClientId = 1;
    QList<StreamClient *> m_clients;
    std::deque<StreamPage> m_recent;
};

} // namespace korvanet
