#include "web/FileSender.h"

#include "base/UniqueFd.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <QSslSocket>
#include <QThreadPool>

#include <mutex>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanet {
namespace {

// Asked of the kernel at once; it takes what its send buffer holds.
constexpr qint64 DirectBytes = 1024 * 1024;
// Handed over in one turn of the event loop at most, so that a fast reader of a large
// file does not hold up every other connection and the stream.
constexpr qint64 TurnBytes = 4 * 1024 * 1024;

// sendfile() with a peer that has gone raises SIGPIPE; the caller learns it from EPIPE.
// The signal is held back on this thread and taken off again, as a socket send with
// MSG_NOSIGNAL would do.
ssize_t sendFileQuietly(int socket, int file, off_t *offset, size_t count)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const ssize_t sent = ::sendfile(socket, file, offset, count);
    const int error = errno;
    if (sent < 0 && error == EPIPE) {
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return sent;
}

} // namespace

// The sender as a pool thread sees it: gone once the sender is destroyed.
struct FileSender::Warming
{
    std::mutex lock;
    FileSender *sender = nullptr;
};

FileSender::FileSender(QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket),
      // Over TLS every byte is encrypted on its way: the kernel cannot send the file itself.
      m_direct(qobject_cast<QSslSocket *>(socket) == nullptr), m_warming(std::make_shared<Warming>())
{
    m_warming->sender = this;
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        m_sending = false;
        Q_EMIT stalled();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
}

FileSender::~FileSender()
{
    const std::lock_guard lock(m_warming->lock);
    m_warming->sender = nullptr;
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
    m_warmEnd = offset;
    m_stall.setInterval(stallTimeout);
    m_sending = true;
    // The head and the first chunks go in one write (a small file is one packet) once
    // they are read ahead.
    m_head = head;
    warmUp();
    return true;
}

void FileSender::warmUp()
{
    if (m_warmPending || !m_file || m_warmEnd >= m_end)
        return;
    const qint64 from = qMax(m_warmEnd, m_next);
    const qint64 length = qMin(WarmBytes, m_end - from);
    // Its own descriptor: the sender may close the file while the pool thread reads.
    auto fd = std::make_shared<UniqueFd>(::dup(m_file->handle()));
    if (!fd->valid()) {
        m_warmEnd = m_end; // sent as before, straight from the file
        return;
    }
    m_warmPending = true;
    QThreadPool::globalInstance()->start([fd, from, length, warming = m_warming] {
        static thread_local QByteArray scratch(256 * 1024, Qt::Uninitialized);
        qint64 read = 0;
        while (read < length) {
            const ssize_t n = ::pread(fd->get(), scratch.data(), size_t(qMin<qint64>(scratch.size(), length - read)),
                                      off_t(from + read));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            read += n;
        }
        const std::lock_guard lock(warming->lock);
        if (warming->sender)
            QMetaObject::invokeMethod(warming->sender, [sender = warming->sender, from, read] {
                sender->onWarm(from, read);
            }, Qt::QueuedConnection);
    });
}

void FileSender::onWarm(qint64 from, qint64 read)
{
    m_warmPending = false;
    // A read that ended early (the file shrank, or an error) leaves the rest to the
    // send, which finds the end itself without waiting for the disk.
    m_warmEnd = read > 0 ? from + read : m_end;
    if (!m_sending)
        return;
    if (!m_head.isEmpty()) {
        const QByteArray head = std::exchange(m_head, {});
        if (!sendThroughSocket(ChunkBytes * ChunksPerWrite, head))
            return;
    }
    onBytesWritten();
}

qint64 FileSender::chunkEnd(qint64 at) const
{
    return qMin(at - (at - m_begin) % ChunkBytes + ChunkBytes, m_end);
}

qint64 FileSender::wholeChunksUpTo(qint64 available) const
{
    if (available >= m_end)
        return m_end;
    return available - (available - m_begin) % ChunkBytes;
}

void FileSender::handedOver(qint64 to)
{
    bool chunkDone = false;
    for (qint64 chunk = m_next - (m_next - m_begin) % ChunkBytes; chunk < to;) {
        const qint64 end = chunkEnd(chunk);
        if (end > to)
            break;
        Q_EMIT chunkSent(chunk, end - chunk);
        chunkDone = true;
        chunk = end;
    }
    m_next = to;
    if (chunkDone)
        m_stall.start();
}

bool FileSender::sendThroughSocket(qint64 wanted, const QByteArray &head)
{
    wanted = qMin(wanted, qMin(m_end, m_warmEnd) - m_next);
    QByteArray data;
    if (m_file->pos() == m_next || m_file->seek(m_next))
        data = m_file->read(wanted);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        data.clear();
    // Only whole chunks go out: when the file shrank under us, the chunk it cut and
    // everything after it are not sent.
    const qint64 whole = wholeChunksUpTo(m_next + data.size()) - m_next;
    data.truncate(qMax<qint64>(whole, 0));
    if (!head.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(head + data);
    else if (!data.isEmpty())
        m_socket->write(data);
    handedOver(m_next + data.size());
    if (data.size() < wanted) {
        // The file shrank or the peer is gone: nothing more can be sent.
        finish();
        return false;
    }
    // Into the kernel now rather than on the next turn of the event loop. Called from
    // a bytesWritten handler the socket tells nothing of this write: onBytesWritten()
    // looks at what is left itself.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->flush();
    return true;
}

void FileSender::sendDirect()
{
    struct stat status {};
    if (::fstat(m_file->handle(), &status) != 0) {
        finish();
        return;
    }
    const qint64 upTo = qMin(wholeChunksUpTo(qMin<qint64>(status.st_size, qMin(m_end, m_warmEnd))),
                             m_next + DirectBytes);
    if (upTo <= m_next) {
        // The file shrank: nothing more can be sent.
        finish();
        return;
    }
    off_t offset = m_next;
    const ssize_t sent = sendFileQuietly(int(m_socket->socketDescriptor()), m_file->handle(), &offset,
                                         size_t(upTo - m_next));
    if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        if (errno == EINVAL || errno == ENOSYS) {
            // This file or socket cannot be sent from the kernel: read and write it.
            m_direct = false;
            return;
        }
        finish(); // the peer is gone; the socket tells the connection itself
        return;
    }
    handedOver(m_next + qMax<ssize_t>(sent, 0));
    if (m_next < upTo) {
        // The kernel's buffer is full. The rest of this chunk (or the next one) waits in
        // the socket, whose bytesWritten says when the kernel takes more.
        sendThroughSocket(chunkEnd(m_next) - m_next);
    }
}

void FileSender::onBytesWritten()
{
    if (!m_head.isEmpty())
        return; // nothing sent yet: the first read ahead is still on its way
    qint64 turnStart = m_next;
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
        if (m_next - turnStart >= TurnBytes) {
            QMetaObject::invokeMethod(this, &FileSender::onBytesWritten, Qt::QueuedConnection);
            return;
        }
        // Only what was read ahead goes out; the next read starts while it does.
        if (m_warmEnd - m_next < WarmBytes / 2)
            warmUp();
        if (m_next >= m_warmEnd)
            return; // onWarm() goes on
        if (m_direct && m_socket->socketDescriptor() >= 0)
            sendDirect();
        else
            sendThroughSocket(ChunkBytes * ChunksPerWrite);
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
