#pragma once

#include "encoder/StreamRequest.h"
#include "http/RequestHead.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

namespace korvanet {

// A page of the live stream shared by every client: one whole ASF packet.
struct StreamPage
{
    std::shared_ptr<const QByteArray> bytes;
    qint64 timeMs = 0;
};

// A connection's peer for the log, IPv4 in dotted form (the port listens on both families).
QString PeerText(const QAbstractSocket &socket);

// One connection to the streaming port: reads the request, then is told by the
// server what to send. Its queue of pages is bounded in time; a client that falls
// further behind than that is dropped. A connection that is not streaming within
// the request time-out (counted from accept) is dropped too, so idle connections
// cannot hold descriptors. Main thread only.
class StreamClient : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of `socket`.
    StreamClient(QTcpSocket *socket, std::chrono::milliseconds requestTimeout, QObject *parent);

    const StreamRequest &request() const { return m_request; }
    bool isStreaming() const { return m_streaming; }
    // Bytes of an incomplete request head held for this connection.
    qsizetype headBytes() const { return m_head.size(); }
    // Re-arms the request time-out with `timeout` from now while not streaming.
    void setRequestTimeout(std::chrono::milliseconds timeout);

    void refuseFull();
    void describe(const QByteArray &header, int clientId);
    void startStreaming(const QByteArray &header, int clientId, const std::deque<StreamPage> &burst);
    // Returns false when the client fell too far behind and was dropped.
    bool send(const StreamPage &page);
    void abort();

    static constexpr qint64 MaxQueuedMs = 10000;

Q_SIGNALS:
    void requestReceived();
    // Not streaming within the request time-out; `reason` says what it did not do.
    // The connection is dropped right after.
    void timedOut(const QString &reason);
    void gone();

private:
    void onReadyRead();
    void onRequestTimeout();
    void pump();
    QByteArray frame(const QByteArray &payload, char type);

    QTcpSocket *m_socket;
    QByteArray m_head;
    RequestHeadEnd m_headEnd{HeadRules::Tolerant};
    StreamRequest m_request;
    bool m_requestDone = false;
    bool m_streaming = false;
    bool m_framed = false;
    quint32 m_sequence = 0;
    std::deque<StreamPage> m_queue;
    QTimer m_requestTimer;
};

} // namespace korvanet
