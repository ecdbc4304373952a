#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;

namespace korvanet {

class EncodingRun;

// "listen.mp3": the one request of the listening page that starts the broadcast on
// demand (as the control page does), then hands the connection to the encoder as an
// MP3 listener, which answers 503 with the reason when it cannot take one. Keeps
// that reason for the listening page until a listener asks again or a broadcast
// starts. Main thread.
class ListenStream : public QObject
{
    Q_OBJECT
public:
    explicit ListenStream(EncodingRun &encodingRun, QObject *parent = nullptr);

    // Takes ownership of a connection whose request for the stream is read and allowed.
    void serve(QTcpSocket *socket);
    // Why the last listener got no stream, in the words it was told; empty when it got one.
    const QString &refusal() const { return m_refusal; }

private:
    EncodingRun &m_encodingRun;
    QString m_refusal;
};

} // namespace korvanet
