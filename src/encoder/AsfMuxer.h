#pragma once

#include "encoder/FfmpegTypes.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace korvanet {

// One ASF muxer fed with the encoded packets of a run: to a file (seekable: size,
// packet count and duration are filled in when it is finished) or to memory, cut
// into the live header and whole fixed-size packets. Built on the main thread by
// Start, written on the worker thread afterwards.
class AsfMuxer
{
public:
    // Memory output: each whole packet with the time (ms) of the newest frame in it.
    using PacketHandler = std::function<void(const QByteArray &packet, qint64 timeMs)>;

    static std::unique_ptr<AsfMuxer> toFile(const QString &path, const AVCodecContext *codec,
                                            int packetSize, const QMap<QByteArray, QString> &metadata);
    static std::unique_ptr<AsfMuxer> toMemory(const AVCodecContext *codec, int packetSize,
                                              const QMap<QByteArray, QString> &metadata,
                                              PacketHandler onPacket);
    ~AsfMuxer();

    // The live header (memory output), already patched for broadcast.
    const QByteArray &liveHeader() const { return m_header; }

    // `packet` in `timeBase`; the caller's packet is left untouched.
    void write(const AVPacket *packet, AVRational timeBase);
    // Writes the trailer; for a file this completes its header and index.
    void finish();

private:
    AsfMuxer() = default;
    void open(const AVCodecContext *codec, int packetSize, const QMap<QByteArray, QString> &metadata);
    static int writeToMemory(void *opaque, uint8_t *buf, int size);
    void handOutPackets();
    void reportWriteError(const char *what, int error);

    ff::OutputContextPtr m_ctx;
    ff::AvioPtr m_memoryIo;
    ff::AvioFilePtr m_fileIo;
    PacketHandler m_onPacket;
    QByteArray m_pending;
    QByteArray m_header;
    int m_packetSize = 0;
    qint64 m_lastTimeMs = 0;
    qint64 m_flushedAtMs = 0; // the archive file's last flush, on the same clock
    bool m_finished = false;
    QString m_path;           // the file's path, for log lines
    bool m_writeFailed = false;
};

} // namespace korvanet
