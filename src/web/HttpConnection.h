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

// One connection slot: collects the request head (never blocking: an incomplete
// request waits for its next bytes) and hands it over for its credentials; only once
// they pass is the body read. Then it carries one response and closes. A request not
// complete within the request time-out (counted from accept) drops the connection, so
// idle clients cannot hold slots.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    // Qt's buffer for the socket holds at most this much: what a client sends beyond
    // it waits in the kernel (and then at the client) until it is collected.
    static constexpr qint64 ReadAheadBytes = 16 * 1024;

    // Takes ownership of `socket`.
    HttpConnection(QTcpSocket *socket, int slot, QString remoteAddress,
                   std::chrono::milliseconds requestTimeout, QObject *parent);
    ~HttpConnection() override;

    int slot() const { return m_slot; }
    // Still waiting for its whole request: nothing is being answered yet.
    bool waitingForRequest() const { return m_stage != Stage::Answer && !m_closed; }
    // The bytes held for a request whose head or body is still arriving; 0 for any other.
    qsizetype incompleteBytes() const;
    const QString &remoteAddress() const { return m_remoteAddress; }
    // The connection came to the HTTPS port.
    bool overTls() const;

    // After headReady, once the head's credentials passed: collects the body, if the
    // request has one, then emits requestReady.
    void readBody();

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
    // The head has arrived (its postData is empty); nothing after it is read before
    // readBody(), and a connection that is answered instead is closed.
    void headReady(korvanet::HttpConnection *connection, const korvanet::HttpRequest &head);
    // The whole request, body included.
    void requestReady(korvanet::HttpConnection *connection, const korvanet::HttpRequest &request);
    // An incomplete request holds more bytes than before.
    void requestGrew(korvanet::HttpConnection *connection);
    void chunkSent(int slot, qint64 offset, qint64 bytes);
    void transferStalled(int slot);
    // The slot is free again; the object deletes itself later.
    void closed(int slot);

private:
    enum class Stage
    {
        Head,   // collecting the head
        Check,  // the head is being checked; nothing more is read
        Body,   // collecting the body
        Answer, // the request is complete
    };

    void onReadyRead();
    // Leaves `piece`, the last one collected, in the socket's buffer and stops Qt reading on.
    void stopReading(qsizetype piece);
    void finish();
    // A request read from `bytes`, with the local address for a missing Host.
    HttpRequest parsed(const QByteArray &bytes) const;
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
    HttpRequest m_head;
    Stage m_stage = Stage::Head;
    bool m_complete = false;    // the whole request is collected
    qsizetype m_lastPiece = 0;  // collected, but still in the socket's buffer
    bool m_closed = false;
    FileSender *m_sender = nullptr;
    QTimer m_requestTimer;
};

} // namespace korvanet
