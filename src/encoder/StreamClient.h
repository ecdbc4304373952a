#pragma once

#include "encoder/StreamRequest.h"

#include <QObject>
#include <QTcpSocket>

#include <deque>
#include <memory>

namespace korvanet {

// A page of the live stream shared by every client: one whole ASF packet.
struct StreamPage
{
    std::shared_ptr<const QByteArray> bytes;
    qint64 timeMs = 0;
};

// One connection to the streaming port: reads the request, then is told by the
// server what to send. Its queue of pages is bounded in time; a client that falls
// further behind than that is dropped. Main thread only.
class StreamClient : public QObject
{
    Q_OBJECT
public:
    StreamClient(QTcpSocket *socket, QObject *parent);

    const StreamRequest &request() const { return m_request; }
    bool isStreaming() const { return m_streaming; }

    void refuseFull();
    void describe(const QByteArray &header, int clientId);
    void startStreaming(const QByteArray &header, int clientId, const std::deque<StreamPage> &burst);
    // Returns false when the client fell too far behind and was dropped.
    bool send(const StreamPage &page);
    void abort();

    static constexpr qint64 MaxQueuedMs = 10000;

Q_SIGNALS:
    void requestReceived();
    void gone();

private:
    void onReadyRead();
    void pump();
    QByteArray frame(const QByteArray &payload, char type);

    QTcpSocket *m_socket;
    QByteArray m_head;
    StreamRequest m_request;
    bool m_requestDone = false;
    bool m_streaming = false;
    bool m_framed = false;
    quint32 m_sequence = 0;
    std::deque<StreamPage> m_queue;
};

} // namespace korvanet
