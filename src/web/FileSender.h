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
// when a chunk has not gone out within the stall time-out.
class FileSender : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ChunkBytes = 2704;

    FileSender(QTcpSocket *socket, QObject *parent);

    // Sends the open file from `offset` up to `end`, the size the head announced,
    // even when the file has grown since (a recording in progress). False when the
    // offset cannot be reached.
    bool start(std::unique_ptr<QFile> file, qint64 offset, qint64 end,
               std::chrono::milliseconds stallTimeout);

Q_SIGNALS:
    void chunkSent(qint64 offset, qint64 bytes);
    void finished();
    void stalled();

private:
    void sendNextChunk();
    void onBytesWritten();

    QTcpSocket *m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_next = 0;
    qint64 m_end = 0;
    bool m_sending = false;
    QTimer m_stall;
};

} // namespace korvanet
