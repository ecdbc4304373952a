#pragma once

#include "encoder/StreamPage.h"

#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <unordered_map>

class QSocketNotifier;
class QTcpSocket;

namespace korvanet {

// The listeners of one live stream and the packets they share. Each packet is held
// once: a listener is its descriptor and its position in the list, and is written
// from there with non-blocking writes of several packets at a time. The list keeps
// what the slowest listener still needs; one further behind than the rules allow is
// dropped, so it holds up nobody. Every listener waits in one epoll set, so the main
// loop watches one descriptor however many listen. Main thread only.
class PacketFanout : public QObject
{
    Q_OBJECT
public:
    struct Rules
    {
        // A new listener starts with the packets at most this old (against the newest).
        qint64 burstMs = 0;
        // A listener whose oldest unsent packet is further behind the newest is dropped; 0: no bound.
        qint64 maxBehindMs = 0;
        // A listener with more than this unsent when a packet comes is dropped; 0: no bound.
        qint64 maxBehindBytes = 0;
        // How the log names a listener.
        QString name = QStringLiteral("listener");
    };
    // Mmsh puts a "$D" chunk head with the listener's own sequence number before each packet.
    enum class Framing { Plain, Mmsh };

    explicit PacketFanout(Rules rules, QObject *parent = nullptr);
    ~PacketFanout() override;
    PacketFanout(const PacketFanout &) = delete;
    PacketFanout &operator=(const PacketFanout &) = delete;

    // Takes `fd`, a connected socket. `start` goes out first (response head, stream
    // header), then the recent packets and the live ones; with Mmsh framing the first
    // packet carries sequence number `firstSequence`.
    void add(int fd, QByteArrayList start, Framing framing = Framing::Plain, quint32 firstSequence = 0);
    void addPacket(const StreamPage &page);
    // New listeners start from the next packet: what is kept belongs to an earlier encode.
    void restartBurst();
    // Closes every listener; emits nothing.
    void closeAll();
    int count() const { return int(m_listeners.size()); }

    // The descriptor of a connected socket, taken over from `socket`, which is left
    // closed without the connection ending; -1 (socket closed too) when none is free.
    static int takeDescriptor(QTcpSocket &socket);

Q_SIGNALS:
    void countChanged(int count);

private:
    struct Packet
    {
        StreamPage page;
        quint64 end = 0; // stream bytes up to and including this packet
    };
    struct Listener
    {
        int fd = -1;
        bool framed = false;
        bool blocked = false; // the kernel took less than offered: wait for it to drain
        quint32 sequence = 0; // chunk sequence number of packet `next`
        quint32 sent = 0;     // bytes already out of start.front(), else of packet `next` with its chunk head
        quint64 next = 0;     // index of the next packet to send
        QByteArrayList start; // what goes before the packets, until it is out
    };
    enum class Wrote { AllOut, Blocked, Failed };

    const Packet &packet(quint64 index) const { return m_packets[std::size_t(index - m_first)]; }
    quint64 endIndex() const { return m_first + m_packets.size(); }
    quint64 startOffset(quint64 index) const;
    // Before packet `newest` came, with `bytesBefore` stream bytes until it.
    bool tooFarBehind(const Listener &listener, quint64 newest, quint64 bytesBefore) const;
    Wrote write(Listener &listener);
    void advance(Listener &listener, std::size_t bytes) const;
    bool drainInput(const Listener &listener) const;
    void onEvents();
    quint64 oldestNeeded() const;
    // Closes the listener's connection, logging `why` unless empty.
    void release(const Listener &listener, const QString &why) const;
    void trim(quint64 oldestNeeded);

    Rules m_rules;
    int m_epoll = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::deque<Packet> m_packets;
    quint64 m_first = 0;      // index of m_packets.front()
    quint64 m_bytes = 0;      // stream bytes so far
    quint64 m_burstStart = 0; // index where a new listener starts
    std::unordered_map<quint64, Listener> m_listeners;
    quint64 m_nextId = 1;
};

} // namespace korvanet
