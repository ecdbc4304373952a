#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

namespace korvanet {

// `SendFile`: sends a file's bytes from an offset in chunks of 2704 bytes, the next
// chunk only once the previous one has been handed to the network, and gives up
// when a chunk has not gone out within the stall time-out. The chunk is the unit of
// progress and of the stall rule; the bytes reach the kernel many chunks at a time,
// straight from the file (sendfile) once the head is out, so a large file costs few
// copies, system calls and event loop turns. The file is read ahead on a pool thread
// first, and only what that read brought into the page cache is sent, so a slow or
// sleeping recordings disk holds up that thread, never the logic thread. Main thread.
class FileSender : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ChunkBytes = 2704;
    // Chunks read and handed to the socket at once (the head's write, or where the
    // kernel cannot send the file itself): about one send buffer (64 KiB).
    static constexpr qint64 ChunksPerWrite = 24;

    // Bytes of the file read ahead at a time; reads end on chunk boundaries.
    static constexpr qint64 WarmBytes = ChunkBytes * 768; // about 2 MiB, whole chunks

    FileSender(QTcpSocket *socket, QObject *parent);
    ~FileSender() override;

    // Sends `head`, then the open file from `offset` up to `end`, the size the head
    // announced, even when the file has grown since (a recording in progress). False,
    // with nothing sent, when the offset cannot be reached.
    bool start(const QByteArray &head, std::unique_ptr<QFile> file, qint64 offset, qint64 end,
               std::chrono::milliseconds stallTimeout);

Q_SIGNALS:
    void chunkSent(qint64 offset, qint64 bytes);
    void finished();
    void stalled();

private:
    // Reads up to `wanted` bytes of whole chunks and hands them (after `head`) to the
    // socket. False when the transfer ended (the file shrank or the peer is gone).
    bool sendThroughSocket(qint64 wanted, const QByteArray &head = {});
    // Has the kernel send whole chunks from the file; what it cannot take at once goes
    // on through the socket, whose bytesWritten brings the next turn.
    void sendDirect();
    // Everything before `to` is with the socket or the kernel: tells the chunks done.
    void handedOver(qint64 to);
    // The end of the chunk holding byte `at`.
    qint64 chunkEnd(qint64 at) const;
    // The largest chunk boundary (or the end) at or before `available`.
    qint64 wholeChunksUpTo(qint64 available) const;
    // Hands on more while the socket has taken everything, and finishes at the end.
    void onBytesWritten();
    void finish();
    // Has a pool thread read the next WarmBytes after what is read already.
    void warmUp();
    void onWarm(qint64 from, qint64 read);

    struct Warming; // shared with the pool thread

    QTcpSocket *m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_begin = 0; // chunks are counted from here
    qint64 m_next = 0;  // the first byte not yet handed to the socket
    qint64 m_out = 0;   // the first byte not yet gone out to the network
    qint64 m_end = 0;
    bool m_sending = false;
    bool m_direct;        // sendfile works for this file and socket
    QByteArray m_head;    // waits for the first read ahead
    qint64 m_warmEnd = 0; // the bytes before it were read ahead
    std::shared_ptr<Warming> m_warming;
    bool m_warmPending = false;
    QTimer m_stall;
};

} // namespace korvanet
