#pragma once

#include "encoder/AsfMuxer.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/AudioEncoder.h"
#include "encoder/CaptureDevice.h"
#include "encoder/StoppedWorkers.h"
#include "encoder/StreamPage.h"

#include <QMap>

#include <functional>
#include <memory>
#include <thread>

namespace korvanet {

// The machinery of one running encoder: capture, resampling and encoding once, and
// the two ASF muxers fed with every packet (live stream to memory, archive to a
// file). The encoder and the live muxer are made on the main thread, so the live
// header is known at once; the worker thread lists and opens the capture device and
// the archive, reports the outcome, then runs the capture loop. What the worker
// touches is shared with it, so that a stop need not wait for a device's open.
class EncoderImpl
{
public:
    // All three run on the worker thread.
    using PageHandler = std::function<void(const StreamPage &page)>;
    // With the reason for the log, empty on success.
    using OpenedHandler = std::function<void(OpenFailure failure, const QString &error)>;
    using EndHandler = std::function<void(const QString &reason)>;
    // Worker thread: one whole MP3 frame for the browser stream.
    using Mp3Handler = std::function<void(const StreamPage &frame)>;

    // What the worker opens before it captures.
    struct Opening
    {
        QString deviceName;  // as AudioSource::SetInput keeps it
        QString archivePath; // empty: no archive
        CaptureOpener openCapture;
    };

    // Main thread. Throws EncoderError. A worker stopped while it opens goes to
    // `stoppedWorkers`.
    EncoderImpl(const EncoderProfile &profile, const QMap<QByteArray, QString> &metadata, PageHandler onPage,
                std::shared_ptr<StoppedWorkers> stoppedWorkers);
    ~EncoderImpl();

    const QByteArray &liveHeader() const;
    int packetSize() const;
    // The input opened; read it only after `onOpened` reported success.
    const CaptureInput &input() const;
    // Main thread: starts the worker. `onOpened` is called once, on the worker; after
    // a failed open the worker ends. `onEnd` is called on the worker when the device
    // stops giving audio (not after stop()).
    void start(Opening opening, OpenedHandler onOpened, EndHandler onEnd);
    // Main thread: ends the worker; on return the archive is complete. A worker still
    // listing or opening the device is not waited for (those calls cannot be
    // interrupted): it is left to close the device itself and end, reporting nothing,
    // and is joined later by `stoppedWorkers`. No archive is made then.
    void stop();
    // Main thread, before start(): where MP3 frames go while they are wanted.
    void setMp3Handler(Mp3Handler onMp3);
    // Main thread: MP3 frames are made only while someone listens to them; with a
    // profile that is not MP3 that is a second encode of the same capture.
    void setMp3Wanted(bool wanted);

    // The browser stream's format when the profile's own frames are not MP3.
    static EncoderProfile browserMp3Profile(int bitRate = 128000);
    // Before start: the bit rate of that MP3 encode.
    void setMp3BitRate(int bitRate);

    // A relay that takes Opus (for Ogg) rather than MP3: a further encode of the same
    // capture, for as long as the run lasts. Worker thread: the codec's header
    // (OpusHead) once, before the first frame.
    struct OpusRelay
    {
        std::function<void(const QByteArray &header)> onHeader;
        Mp3Handler onFrame; // a whole Opus packet, its time in milliseconds
        int bitRate = 128000;
    };
    // Main thread, before start().
    void setOpusRelay(OpusRelay relay);

private:
    class Run;

    std::shared_ptr<Run> m_run;
    std::shared_ptr<StoppedWorkers> m_stoppedWorkers;
    std::thread m_worker;
};

} // namespace korvanet
