#include "encoder/Mp3Listeners.h"

#include "base/Log.h"

#include <QTcpSocket>

namespace korvanet {

Mp3Listeners::Mp3Listeners(QObject *parent)
    : QObject(parent),
      // Frames less than BurstMs old make the burst.
      m_listeners({.burstMs = BurstMs - 1, .maxBehindMs = 0, .maxBehindBytes = MaxUnsentBytes,
                   .name = QStringLiteral("MP3 listener")})
{
    connect(&m_listeners, &PacketFanout::countChanged, this, &Mp3Listeners::countChanged);
}

Mp3Listeners::~Mp3Listeners()
{
    closeAll();
}

QByteArray Mp3Listeners::responseHead()
{
    // No length: the stream lasts as long as the listener stays.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: audio/mpeg\r\n"
           "Cache-Control: no-cache\r\n"
           "Connection: close\r\n\r\n";
}

void Mp3Listeners::refuseFull(QTcpSocket *socket)
{
    socket->write("HTTP/1.1 503 Service Unavailable\r\n"
                  "Content-Type: text/plain\r\n"
                  "Content-Length: 0\r\n"
                  "Connection: close\r\n\r\n");
    socket->disconnectFromHost();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void Mp3Listeners::add(QTcpSocket *socket)
{
    const QString peer = PeerText(*socket);
    socket->disconnect();
    const int fd = PacketFanout::takeDescriptor(*socket);
    socket->deleteLater();
    if (fd < 0) {
        qCWarning(lcEncoder).noquote() << "MP3 listener" << peer
                                       << "was closed: no descriptor is free to keep its connection";
        return;
    }
    m_listeners.add(fd, {responseHead()});
    qCInfo(lcEncoder).noquote() << "MP3 listener" << peer << "connected;" << count() << "MP3 listeners";
}

void Mp3Listeners::addFrame(const StreamPage &frame)
{
    // A new MP3 encode counts from zero again: what was kept belongs to the last one.
    if (m_lastFrameMs && frame.timeMs < *m_lastFrameMs)
        m_listeners.restartBurst();
    m_lastFrameMs = frame.timeMs;
    m_listeners.addPacket(frame);
}

void Mp3Listeners::closeAll()
{
    const bool any = count() > 0;
    m_listeners.closeAll();
    m_lastFrameMs.reset();
    if (any)
        Q_EMIT countChanged(0);
}

} // namespace korvanet
