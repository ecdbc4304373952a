#pragma once

#include "encoder/PacketFanout.h"
#include "encoder/StreamClient.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QTcpSocket;

namespace korvanet {

// Why a browser gets no stream.
enum class Mp3Refusal { NoDevice, DeviceNotOpened, NotStarted, Full, Stopped };
// What the browser is told, in a few words; the listening page shows the same.
QString Mp3RefusalText(Mp3Refusal refusal);
// Main thread: told the words when a connection handed over gets no stream.
using Mp3RefusedHandler = std::function<void(const QString &reason)>;

// The listeners of the browser stream: plain MP3 frames after an HTTP head, each
// frame a shared page. A listener that comes while the capture device is still
// opening gets no answer until the open's outcome: its stream once the device is
// open, a 503 that says why when it is not (a 200 then would be a stream that never
// plays).
// A new listener first gets about one second of recent frames (whole frames only),
// then the live ones. A listener with more than a bounded amount unsent is dropped,
// so a stalled browser delays nobody. Main thread only.
class Mp3Listeners : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 BurstMs = 1000;
    static constexpr qint64 MaxUnsentBytes = 256 * 1024; // about 16 s at 128 kbps

    explicit Mp3Listeners(QObject *parent = nullptr);
    ~Mp3Listeners() override;

    // Takes ownership of a connection whose request is answered here.
    void add(QTcpSocket *socket, Mp3RefusedHandler onRefused = {});
    // The capture device is still opening: listeners wait for deviceOpened() or
    // refuseWaiting(). Without it they get their stream at once.
    void holdUntilDeviceOpens() { m_deviceOpen = false; }
    // The capture device is open: the waiting listeners get their stream, later ones at once.
    void deviceOpened();
    // The device did not open: the waiting listeners are refused.
    void refuseWaiting(Mp3Refusal refusal);
    // Takes ownership and answers 503 with the reason as plain text; logs one line.
    static void refuse(QTcpSocket *socket, Mp3Refusal refusal, const Mp3RefusedHandler &onRefused = {});
    // One whole MP3 frame.
    void addFrame(const StreamPage &frame);
    // Ends every stream; a listener still waiting is refused.
    void closeAll();
    // Waiting listeners included.
    int count() const { return m_listeners.count() + int(m_waiting.size()) + int(m_encrypted.size()); }

    static QByteArray responseHead();
    static QByteArray refusalResponse(Mp3Refusal refusal);

Q_SIGNALS:
    void countChanged(int count);

private:
    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        Mp3RefusedHandler onRefused;
    };

    void startStream(QTcpSocket *socket);
    // A listener of the HTTPS port: its bytes are encrypted on their way, so Qt writes
    // them (the fan-out writes the socket itself); it starts at the next frame.
    void startEncryptedStream(QTcpSocket *socket);
    void dropEncrypted(QTcpSocket *socket, const char *why);
    void dropWaiting(QTcpSocket *socket);

    PacketFanout m_listeners;
    std::vector<Waiting> m_waiting;
    std::vector<QPointer<QTcpSocket>> m_encrypted;
    bool m_deviceOpen = true;
    std::optional<qint64> m_lastFrameMs;
};

} // namespace korvanet
