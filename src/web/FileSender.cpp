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
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
}

bool FileSender::start(const QByteArray &head, std::unique_ptr<QFile> file, qint64 offset,
                       qint64 end, std::chrono::milliseconds stallTimeout)
{
    m_file = std::move(file);
    if (!m_file || !m_file->seek(offset))
        return false;
    m_begin = offset;
    m_next = offset;
    m_out = offset;
    m_end = end;
    m_stall.setInterval(stallTimeout);
    m_sending = true;
    // The head and the first chunks in one write: a small file is one packet.
    sendNextChunks(head);
    onBytesWritten();
    return true;
}

void FileSender::sendNextChunks(const QByteArray &head)
{
    const qint64 wanted = qMin(ChunkBytes * ChunksPerWrite, m_end - m_next);
    QByteArray data = m_file->read(wanted);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        data.clear();
    // Only whole chunks go out: when the file shrank under us, the chunk it cut and
    // everything after it are not sent.
    qint64 whole = 0;
    while (whole < data.size()) {
        const qint64 size = qMin(ChunkBytes, m_end - (m_next + whole));
        if (whole + size > data.size())
            break;
        whole += size;
    }
    data.truncate(whole);
    if (!head.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(head + data);
    else if (!data.isEmpty())
        m_socket->write(data);
    for (qint64 at = 0; at < whole; at += ChunkBytes)
        Q_EMIT chunkSent(m_next + at, qMin(ChunkBytes, whole - at));
    m_next += whole;
    if (whole > 0)
        m_stall.start();
    if (whole < wanted) {
        // The file shrank or the peer is gone: nothing more can be sent.
        finish();
        return;
    }
    // Into the kernel now rather than on the next turn of the event loop. Called from
    // a bytesWritten handler the socket tells nothing of this write: onBytesWritten()
    // looks at what is left itself.
    m_socket->flush();
}

void FileSender::onBytesWritten()
{
    while (m_sending) {
        // The head went out before any of the file: what is still queued is the file's end.
        const qint64 out = m_next - qMin(m_socket->bytesToWrite(), m_next - m_out);
        // Each chunk that went out gives the next one the whole stall time-out.
        if ((out - m_begin) / ChunkBytes > (m_out - m_begin) / ChunkBytes && out < m_next)
            m_stall.start();
        m_out = out;
        if (m_socket->bytesToWrite() > 0)
            return;
        if (m_next >= m_end) {
            finish();
            return;
        }
        sendNextChunks();
    }
}

void FileSender::finish()
{
    if (!m_sending)
        return;
    m_sending = false;
    m_stall.stop();
    m_file.reset();
    Q_EMIT finished();
}

} // namespace korvanet
