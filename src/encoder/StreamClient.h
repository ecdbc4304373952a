#pragma once

#include "encoder/StreamPage.h"
#include "encoder/StreamRequest.h"
#include "http/RequestHead.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace korvanet {

// A connection's peer for the log, IPv4 in dotted form (the port listens on both families).
QString PeerText(const QAbstractSocket &socket);

// One connection to the streaming port until it is a listener: reads the request,
// then is told by the server what to answer. A listener's descriptor is then taken
// over by the server's fan-out. A connection that is not streaming within the
// request time-out (counted from accept) is dropped, so idle connections cannot
// hold descriptors. Main thread only.
class StreamClient : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of `socket`.
    StreamClient(QTcpSocket *socket, std::chrono::milliseconds requestTimeout, QObject *parent);

    const StreamRequest &request() const { return m_request; }
    const QTcpSocket &socket() const { return *m_socket; }
    // Bytes of an incomplete request head held for this connection.
    qsizetype headBytes() const { return m_head.size(); }
    // Re-arms the request time-out with `timeout` from now while not streaming.
    void setRequestTimeout(std::chrono::milliseconds timeout);

    void refuseFull();
    // `framedHeader` is the stream header in its mmsh chunk.
    void describe(const QByteArray &framedHeader, int clientId);
    // The response head for a listener of the kind its request asked for.
    QByteArray streamHead(int clientId) const;
    // Hands the connection over (-1 when no descriptor is free); this object is done then.
    int takeDescriptor();
    void abort();

Q_SIGNALS:
    void requestReceived();
    // Not streaming within the request time-out; `reason` says what it did not do.
    // The connection is dropped right after.
    void timedOut(const QString &reason);
    void gone();

private:
    void onReadyRead();
    void onRequestTimeout();

    QTcpSocket *m_socket;
    QByteArray m_head;
    RequestHeadEnd m_headEnd{HeadRules::Tolerant};
    StreamRequest m_request;
    bool m_requestDone = false;
    QTimer m_requestTimer;
};

} // namespace korvanet
