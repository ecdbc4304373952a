#pragma once

#include "encoder/PacketFanout.h"
#include "encoder/StreamClient.h"

#include <QObject>

#include <optional>

class QTcpSocket;

namespace korvanet {

// The listeners of the browser stream: plain MP3 frames after an HTTP head, each
// frame a shared page. A new listener first gets about one second of recent frames
// (whole frames only), then the live ones. A listener with more than a bounded
// amount unsent is dropped, so a stalled browser delays nobody. Main thread only.
class Mp3Listeners : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 BurstMs = 1000;
    static constexpr qint64 MaxUnsentBytes = 256 * 1024; // about 16 s at 128 kbps

    explicit Mp3Listeners(QObject *parent = nullptr);
    ~Mp3Listeners() override;

    // Takes ownership of a connection whose request is answered here.
    void add(QTcpSocket *socket);
    // Takes ownership and answers 503.
    static void refuseFull(QTcpSocket *socket);
    // One whole MP3 frame.
    void addFrame(const StreamPage &frame);
    void closeAll();
    int count() const { return m_listeners.count(); }

    static QByteArray responseHead();

Q_SIGNALS:
    void countChanged(int count);

private:
    PacketFanout m_listeners;
    std::optional<qint64> m_lastFrameMs;
};

} // namespace korvanet
