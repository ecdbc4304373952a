#pragma once

#include "encoder/AsfMuxer.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/AudioEncoder.h"
#include "encoder/CaptureDevice.h"
#include "encoder/StreamClient.h"

#include <QMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace korvanet {

// The machinery of one running encoder: capture, resampling and encoding once, and
// the two ASF muxers fed with every packet (live stream to memory, archive to a
// file). Constructed on the main thread (opening the device there, so a start can
// fail at once); the loop then runs on a worker thread of its own.
class EncoderImpl
{
public:
    // Both run on the worker thread.
    using PageHandler = std::function<void(const StreamPage &page)>;
    using EndHandler = std::function<void(const QString &reason)>;

    // Throws CaptureError or EncoderError.
    EncoderImpl(const CaptureInput &input, const EncoderProfile &profile,
                const QMap<QByteArray, QString> &metadata, PageHandler onPage);
    ~EncoderImpl();

    const QByteArray &liveHeader() const { return m_live->liveHeader(); }
    int packetSize() const { return m_packetSize; }
    // Main thread, before start(). Throws EncoderError.
    void openArchive(const QString &path);
    // Main thread: starts the worker. `onEnd` is called on the worker when the
    // device stops giving audio (not after stop()).
    void start(EndHandler onEnd);
    // Main thread: ends the worker; on return the archive is complete.
    void stop();

private:
    void run();
    void writePacket(AVPacket *packet);

    std::atomic<bool> m_stopRequested{false};
    QMap<QByteArray, QString> m_metadata;
    std::unique_ptr<CaptureDevice> m_capture;
    std::unique_ptr<AudioEncoder> m_encoder;
    std::unique_ptr<AsfMuxer> m_live;
    std::unique_ptr<AsfMuxer> m_archive;
    PageHandler m_onPage;
    EndHandler m_onEnd;
    int m_packetSize = 0;
    std::thread m_worker;
};

} // namespace korvanet
