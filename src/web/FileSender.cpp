#include "web/FileSender.h"

#include <QTcpSocket>

namespace korvanet {

FileSender::FileSender(QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket)
{
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        m_sending = false;
        Q_EMIT stalled();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FileSender::onBytesWritten);
}

bool FileSender::start(std::unique_ptr<QFile> file, qint64 offset, qint64 end,
                       std::chrono::milliseconds stallTimeout)
{
    m_file = std::move(file);
    if (!m_file || !m_file->seek(offset))
        return false;
    m_next = offset;
    m_end = end;
    m_stall.setInterval(stallTimeout);
    m_sending = true;
    sendNextChunk();
    return true;
}

void FileSender::sendNextChunk()
{
    const qint64 size = qMin(ChunkBytes, m_end - m_next);
    const QByteArray chunk = m_file->read(size);
    if (chunk.size() != size || m_socket->state() != QAbstractSocket::ConnectedState) {
        // The file shrank under us or the peer is gone: nothing more can be sent.
        m_sending = false;
        m_stall.stop();
        m_file.reset();
        Q_EMIT finished();
        return;
    }
    m_socket->write(chunk);
    Q_EMIT chunkSent(m_next, size);
    m_next += size;
    m_stall.start();
}

void FileSender::onBytesWritten()
{
    if (!m_sending || m_socket->bytesToWrite() > 0)
        return;
    if (m_next < m_end) {
        sendNextChunk();
        return;
    }
    m_sending = false;
    m_stall.stop();
    m_file.reset();
    Q_EMIT finished();
}

} // namespace korvanet
