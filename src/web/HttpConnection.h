#pragma once

#include "web/HttpRequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QFile;
class QTcpSocket;

namespace korvanet {

class FileSender;

// One connection slot: collects the request text until it is complete (never
// blocking: an incomplete request waits for its next bytes), then carries one
// response and closes. A request not complete within the request time-out
// (counted from accept) drops the connection, so idle clients cannot hold slots.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of `socket`.
    HttpConnection(QTcpSocket *socket, int slot, QString remoteAddress,
                   std::chrono::milliseconds requestTimeout, QObject *parent);
    ~HttpConnection() override;

    int slot() const { return m_slot; }
    // Still waiting for its whole request: nothing is being answered yet.
    bool waitingForRequest() const { return m_collecting && !m_closed; }
    const QString &remoteAddress() const { return m_remoteAddress; }

    // Sends a complete response, then closes the connection.
    void respondAndClose(const QByteArray &response);
    // Sends a file answer's head, then the open file from `offset` up to `end` (the
    // size the head announced), then closes.
    void sendFile(const QByteArray &head, std::unique_ptr<QFile> file, qint64 offset, qint64 end,
                  std::chrono::milliseconds stallTimeout);
    // Drops the connection at once.
    void abort();
    // Hands the socket, its request read, to a new owner that answers it (an endless
    // stream); the slot is free at once.
    QTcpSocket *takeSocket();
    // Re-arms the request time-out with `timeout` from now while the request is incomplete.
    void setRequestTimeout(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void requestReady(korvanet::HttpConnection *connection, const korvanet::HttpRequest &request);
    void chunkSent(int slot, qint64 offset, qint64 bytes);
    void transferStalled(int slot);
    // The slot is free again; the object deletes itself later.
    void closed(int slot);

private:
    void onReadyRead();
    void onDisconnected();
    void onRequestTimeout();
    // The address and port this connection reached, standing in for a missing or
    // unusable Host value.
    QString localHost() const;
    // Sends only while connected; data for a closed or failed socket is dropped.
    void send(const QByteArray &bytes);

    QTcpSocket *m_socket;
    int m_slot;
    QString m_remoteAddress;
    RequestCollector m_request;
    bool m_collecting = true;
    bool m_closed = false;
    FileSender *m_sender = nullptr;
    QTimer m_requestTimer;
};

} // namespace korvanet
