#include "encoder/Mp3Listeners.h"

#include "base/Log.h"

#include <QTcpSocket>

namespace korvanet {

Mp3Listeners::Mp3Listeners(QObject *parent) : QObject(parent) {}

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
    socket->setParent(this);
    socket->write(responseHead());
    for (const StreamPage &frame : m_recent)
        socket->write(*frame.bytes);
    m_sockets << socket;
    // Whatever a browser sends now matters nothing.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket, false); });
    qCInfo(lcEncoder).noquote() << "MP3 listener" << PeerText(*socket) << "connected;" << count()
                                << "MP3 listeners";
    Q_EMIT countChanged(count());
}

void Mp3Listeners::addFrame(const StreamPage &frame)
{
    // A new MP3 encode counts from zero again: what was kept belongs to the last one.
    if (!m_recent.empty() && frame.timeMs < m_recent.back().timeMs)
        m_recent.clear();
    m_recent.push_back(frame);
    while (m_recent.size() > 1 && frame.timeMs - m_recent.front().timeMs >= BurstMs)
        m_recent.pop_front();
    const QList<QTcpSocket *> sockets = m_sockets;
    for (QTcpSocket *socket : sockets) {
        if (socket->bytesToWrite() > MaxUnsentBytes) {
            drop(socket, true);
            continue;
        }
        socket->write(*frame.bytes);
    }
}

void Mp3Listeners::drop(QTcpSocket *socket, bool logSlow)
{
    if (!m_sockets.removeOne(socket))
        return;
    if (logSlow)
        qCInfo(lcEncoder).noquote() << "MP3 listener" << PeerText(*socket)
                                    << "cannot keep up with the stream; it is disconnected";
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    Q_EMIT countChanged(count());
}

void Mp3Listeners::closeAll()
{
    const bool any = !m_sockets.isEmpty();
    for (QTcpSocket *socket : std::as_const(m_sockets)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_sockets.clear();
    m_recent.clear();
    if (any)
        Q_EMIT countChanged(0);
}

} // namespace korvanet
