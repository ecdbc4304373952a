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
// file). The encoder and the live muxer are made on the main thread, so the live
// header is known at once; the worker thread lists and opens the capture device and
// the archive, reports the outcome, then runs the capture loop.
class EncoderImpl
{
public:
    // All three run on the worker thread.
    using PageHandler = std::function<void(const StreamPage &page)>;
    // The empty text when the device and the archive are open, else the reason.
    using OpenedHandler = std::function<void(const QString &error)>;
    using EndHandler = std::function<void(const QString &reason)>;

    // What the worker opens before it captures.
    struct Opening
    {
        QString deviceName;  // as AudioSource::SetInput keeps it
        QString archivePath; // empty: no archive
        CaptureOpener openCapture;
    };

    // Main thread. Throws EncoderError.
    EncoderImpl(const EncoderProfile &profile, const QMap<QByteArray, QString> &metadata, PageHandler onPage);
    ~EncoderImpl();

    const QByteArray &liveHeader() const { return m_live->liveHeader(); }
    int packetSize() const { return m_packetSize; }
    // The input opened; read it only after `onOpened` reported success.
    const CaptureInput &input() const { return m_input; }
    // Main thread: starts the worker. `onOpened` is called once, on the worker; after
    // a failed open the worker ends. `onEnd` is called on the worker when the device
    // stops giving audio (not after stop()).
    void start(Opening opening, OpenedHandler onOpened, EndHandler onEnd);
    // Main thread: ends the worker; on return the archive is complete. A worker still
    // listing or opening the device is waited for: those calls cannot be interrupted.
    void stop();

private:
    QString open(const Opening &opening);
    void run(const Opening &opening);
    void writePacket(AVPacket *packet);

    std::atomic<bool> m_stopRequested{false};
    QMap<QByteArray, QString> m_metadata;
    EncoderProfile m_profile;
    CaptureInput m_input;
    std::unique_ptr<CaptureDevice> m_capture;
    std::unique_ptr<AudioEncoder> m_encoder;
    std::unique_ptr<AsfMuxer> m_live;
    std::unique_ptr<AsfMuxer> m_archive;
    PageHandler m_onPage;
    OpenedHandler m_onOpened;
    EndHandler m_onEnd;
    int m_packetSize = 0;
    std::thread m_worker;
};

} // namespace korvanet
