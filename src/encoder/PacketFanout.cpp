/*
 * Fans one live stream out to many non-blocking sockets. addPacket() appends each page once to a
 * shared deque indexed from m_first, moves m_burstStart so a new listener starts within burstMs of
 * the newest page, and writes every listener that is not blocked. A listener holds only its packet
 * index, its byte offset into the current piece and its start data. write() gathers up to
 * MaxPieces pieces into one sendmsg(), and advance() moves the position by what the kernel took. A
 * refused write marks the listener blocked, and onEvents(), woken through a QSocketNotifier on the
 * epoll descriptor, resumes it on EPOLLOUT. trim() pops packets that neither a listener nor the
 * burst still needs.
 */
#include "encoder/PacketFanout.h"

#include "base/AddressText.h"
#include "base/Log.h"
#include "encoder/AsfLayout.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace korvanet {
namespace {

// Pieces handed to the kernel in one call: a burst of a few seconds goes out in one or two.
constexpr int MaxPieces = 64;
// A listener's kernel send buffer, fixed: seconds of a live stream, so one that stops
// reading is noticed by the behind rules soon, and a thousand such hold megabytes of
// kernel memory rather than gigabytes (loopback and LAN sockets grow to 4 MiB).
constexpr int SendBufferBytes = 64 * 1024;
// Events taken per wake; any left over stay ready, so the epoll descriptor stays readable and the
// notifier fires again.
constexpr int MaxEvents = 128;
// A listener that sends a lot is read in portions, so it cannot hold the loop.
constexpr int MaxReadsPerWake = 16;

// Used only in log lines; "(gone)" when the peer address cannot be read, as after the connection
// ended.
QString peerText(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("(gone)");
    return addressText(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
}

// The pieces of one write, pointing into the shared packets.
class Pieces
{
public:
    // Keeps room for two more entries, a chunk head and its packet, so m_heads, sized at half of
    // MaxPieces, never runs out.
    bool full() const { return m_count + 2 > MaxPieces; }
    void add(const char *data, std::size_t size)
    {
        m_iov[std::size_t(m_count++)] = {const_cast<char *>(data), size};
        m_bytes += size;
    }
    // The head is written into storage owned by this Pieces, so the object must live until send()
    // has returned.
    char *chunkHead() { return m_heads[std::size_t(m_headCount++)].data(); }
    std::size_t bytes() const { return m_bytes; }

    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE, and
    // MSG_DONTWAIT keeps the call from blocking whatever the descriptor's mode.
    ssize_t send(int fd)
    {
        msghdr message{};
        message.msg_iov = m_iov.data();
        message.msg_iovlen = std::size_t(m_count);
        return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

private:
    std::array<iovec, MaxPieces> m_iov{};
    std::array<std::array<char, MmshChunkHeadSize>, MaxPieces / 2> m_heads{};
    int m_count = 0;
    int m_headCount = 0;
    std::size_t m_bytes = 0;
};

} // namespace

PacketFanout::PacketFanout(Rules rules, QObject *parent)
    : QObject(parent), m_rules(std::move(rules)), m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    // Without the epoll set no listener could be served, so construction fails with the errno from
    // epoll_create1.
    if (m_epoll < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create the listeners' epoll set");
    m_notifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PacketFanout::onEvents);
}

// Listeners are closed and the notifier destroyed before the epoll descriptor it watches is
// closed.
PacketFanout::~PacketFanout()
{
    closeAll();
    m_notifier.reset();
    ::close(m_epoll);
}

int PacketFanout::takeDescriptor(QTcpSocket &socket)
{
    const qintptr own = socket.socketDescriptor();
    // F_DUPFD_CLOEXEC gives the lowest free number from 0 up, marked close-on-exec; the result is
    // -1 when none is free or Qt holds no descriptor.
    const int fd = own < 0 ? -1 : ::fcntl(int(own), F_DUPFD_CLOEXEC, 0);
    // Closes Qt's descriptor only: the connection lives on in the copy.
    socket.abort();
    return fd;
}

void PacketFanout::add(int fd, QByteArrayList start, Framing framing, quint32 firstSequence)
{
    // A negative descriptor, such as a failed takeDescriptor(), is ignored.
    if (fd < 0)
        return;
    // Events carry this increasing id rather than the fd, so an event left over for a closed
    // descriptor whose number was reused cannot reach the new listener.
    const quint64 id = m_nextId++;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SendBufferBytes, sizeof SendBufferBytes);
    epoll_event event{};
    // Edge-triggered: EPOLLOUT comes again only after the send buffer goes from full to having
    // room, which is why blocked is set only after a refused write.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        qCWarning(lcEncoder).noquote() << m_rules.name << peerText(fd)
                                       << "cannot be served:" << std::strerror(errno);
        ::close(fd);
        return;
    }
    Listener &listener = m_listeners[id];
    listener.fd = fd;
    listener.framed = framing == Framing::Mmsh;
    listener.sequence = firstSequence;
    // The first write therefore sends start, then the burst of recent packets.
    listener.next = m_burstStart;
    listener.start = std::move(start);
    // The first write happens at once; on failure the descriptor is closed and the listener
    // forgotten without a count change.
    if (write(listener) == Wrote::Failed) {
        release(listener, {});
        m_listeners.erase(id);
        return;
    }
    Q_EMIT countChanged(count());
}

void PacketFanout::addPacket(const StreamPage &page)
{
    // The index the new page gets, taken before the push.
    const quint64 newest = endIndex();
    const quint64 bytesBefore = m_bytes;
    m_bytes += quint64(page.bytes->size());
    m_packets.push_back({page, m_bytes});
    // Worked with burstMs 999 and pages at 0, 500 and 1000 ms: the 1000 ms page gives 1000 - 0 =
    // 1000 > 999, so the start moves past the 0 ms page; 1000 - 500 = 500 stops it. The check
    // against newest always keeps the new page.
    while (m_burstStart < newest && page.timeMs - packet(m_burstStart).page.timeMs > m_rules.burstMs)
        ++m_burstStart;

    quint64 oldestNeeded = m_burstStart;
    bool dropped = false;
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        Listener &listener = it->second;
        // Judged before this page is written, against the bytes that existed before it.
        const bool slow = tooFarBehind(listener, newest, bytesBefore);
        // A blocked listener is written when epoll says its socket drained.
        if (!slow && (listener.blocked || write(listener) != Wrote::Failed)) {
            oldestNeeded = std::min(oldestNeeded, listener.next);
            ++it;
            continue;
        }
        // Only a slow listener is logged; a failed write closes the connection silently.
        release(listener, slow ? QStringLiteral("cannot keep up with the stream; it is disconnected")
                               : QString());
        it = m_listeners.erase(it);
        dropped = true;
    }
    trim(oldestNeeded);
    if (dropped)
        Q_EMIT countChanged(count());
}

void PacketFanout::restartBurst()
{
    // Listeners already streaming keep their position; only new ones skip what is kept.
    m_burstStart = endIndex();
    trim(oldestNeeded());
}

void PacketFanout::closeAll()
{
    for (auto &[id, listener] : m_listeners)
        release(listener, {});
    m_listeners.clear();
    // Trimming to endIndex empties the deque and moves m_first to the old end, so indexes keep
    // growing across a close.
    trim(endIndex());
    m_burstStart = endIndex();
}

quint64 PacketFanout::startOffset(quint64 index) const
{
    // end minus size is the stream offset where the packet begins; pages of 400 then 300 bytes end
    // at 400 and 700, so the second starts at 400.
    const Packet &p = packet(index);
    return p.end - quint64(p.page.bytes->size());
}

bool PacketFanout::tooFarBehind(const Listener &listener, quint64 newest, quint64 bytesBefore) const
{
    if (listener.next >= newest)
        return false; // it had everything before this packet
    const StreamPage &latest = packet(newest).page;
    // A rule of 0 turns that bound off. Worked for bytes: with 262144 allowed, bytesBefore 500000
    // and the listener's next packet starting at 200000, 300000 is unsent, so it is dropped.
    if (m_rules.maxBehindMs > 0 && latest.timeMs - packet(listener.next).page.timeMs > m_rules.maxBehindMs)
        return true;
    return m_rules.maxBehindBytes > 0
        && qint64(bytesBefore - startOffset(listener.next)) > m_rules.maxBehindBytes;
}

PacketFanout::Wrote PacketFanout::write(Listener &listener)
{
    for (;;) {
        Pieces pieces;
        // sent applies only to the first unsent piece, either a start part or packet next, and is
        // cleared after it.
        std::size_t skip = listener.sent;
        for (const QByteArray &part : std::as_const(listener.start)) {
            if (pieces.full())
                break;
            pieces.add(part.constData() + skip, std::size_t(part.size()) - skip);
            skip = 0;
        }
        for (quint64 i = listener.next; i < endIndex() && !pieces.full(); ++i) {
            const QByteArray &bytes = *packet(i).page.bytes;
            if (listener.framed) {
                char *head = pieces.chunkHead();
                // Packet i's number is the listener's number for next plus the distance, matching
                // what advance() counts.
                WriteMmshChunkHead(head, 'D', listener.sequence + quint32(i - listener.next), bytes.size());
                // When sent falls inside the chunk head, only the head's rest goes; otherwise the
                // head is skipped entirely and the remainder of skip counts into the packet.
                if (skip < std::size_t(MmshChunkHeadSize)) {
                    pieces.add(head + skip, std::size_t(MmshChunkHeadSize) - skip);
                    skip = 0;
                } else {
                    skip -= std::size_t(MmshChunkHeadSize);
                }
            }
            pieces.add(bytes.constData() + skip, std::size_t(bytes.size()) - skip);
            skip = 0;
        }
        if (pieces.bytes() == 0) {
            // Start parts or packets of zero length are stepped over so next can reach the end.
            advance(listener, 0); // steps over anything empty
            return Wrote::AllOut;
        }
        const ssize_t written = pieces.send(listener.fd);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                listener.blocked = true; // epoll says when the kernel took some
                return Wrote::Blocked;
            }
            return Wrote::Failed;
        }
        // A zero-byte write is treated like a full buffer and waits for EPOLLOUT.
        if (written == 0) {
            listener.blocked = true;
            return Wrote::Blocked;
        }
        advance(listener, std::size_t(written));
        if (listener.start.isEmpty() && listener.next == endIndex())
            return Wrote::AllOut;
        // Either more than one call holds, or the kernel is full: the next call says
        // which, and a refusal arms the wake-up.
    }
}

// Worked: start holds one 100-byte head with sent 0, followed by plain packets of 400 and 300
// bytes; 450 bytes remove the head, leaving 350, and 350 < 400 sets sent to 350 on the first
// packet.
void PacketFanout::advance(Listener &listener, std::size_t bytes) const
{
    while (!listener.start.isEmpty()) {
        const std::size_t left = std::size_t(listener.start.front().size()) - listener.sent;
        if (bytes < left) {
            listener.sent += quint32(bytes);
            return;
        }
        bytes -= left;
        listener.start.removeFirst();
        listener.sent = 0;
    }
    const std::size_t head = listener.framed ? std::size_t(MmshChunkHeadSize) : 0;
    while (listener.next < endIndex()) {
        // With Mmsh framing each packet counts its chunk head, matching the pieces write() built.
        const std::size_t left = head + std::size_t(packet(listener.next).page.bytes->size()) - listener.sent;
        if (bytes < left) {
            listener.sent += quint32(bytes);
            return;
        }
        bytes -= left;
        listener.sent = 0;
        ++listener.next;
        // Kept in step with next, so the next chunk head carries the right number.
        ++listener.sequence;
    }
}

// Returns false when the peer closed or a read failed other than would-block; true after EAGAIN or
// after MaxReadsPerWake full reads.
bool PacketFanout::drainInput(const Listener &listener) const
{
    // Players may send more after their request; nothing of it matters.
    std::array<char, 4096> discard;
    for (int i = 0; i < MaxReadsPerWake; ++i) {
        const ssize_t n = ::recv(listener.fd, discard.data(), discard.size(), MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0)
            return false; // the listener went
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

void PacketFanout::onEvents()
{
    std::array<epoll_event, MaxEvents> events;
    // Timeout 0: the notifier already reported that events are waiting.
    const int n = ::epoll_wait(m_epoll, events.data(), MaxEvents, 0);
    bool dropped = false;
    for (int i = 0; i < n; ++i) {
        const auto found = m_listeners.find(events[std::size_t(i)].data.u64);
        // An id not found belongs to a listener removed earlier.
        if (found == m_listeners.end())
            continue;
        Listener &listener = found->second;
        const quint32 what = events[std::size_t(i)].events;
        bool keep = true;
        if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            keep = drainInput(listener);
        // EPOLLOUT matters only to a blocked listener; the others are written when the next packet
        // comes.
        if (keep && (what & EPOLLOUT) && listener.blocked) {
            listener.blocked = false;
            keep = write(listener) != Wrote::Failed;
        }
        if (!keep) {
            release(listener, {});
            m_listeners.erase(found);
            dropped = true;
        }
    }
    if (dropped) {
        // The dropped listeners may have held back the oldest packets.
        trim(oldestNeeded());
        Q_EMIT countChanged(count());
    }
}

quint64 PacketFanout::oldestNeeded() const
{
    // The burst start is the floor, so packets a new listener would get survive even with no
    // listeners.
    quint64 oldest = m_burstStart;
    for (const auto &[id, listener] : m_listeners)
        oldest = std::min(oldest, listener.next);
    return oldest;
}

void PacketFanout::release(const Listener &listener, const QString &why) const
{
    if (!why.isEmpty())
        qCInfo(lcEncoder).noquote() << m_rules.name << peerText(listener.fd) << why;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, listener.fd, nullptr);
    ::close(listener.fd);
}

void PacketFanout::trim(quint64 oldestNeeded)
{
    // Pops up to, not including, oldestNeeded, keeping m_first equal to the front's index.
    while (m_first < oldestNeeded && !m_packets.empty()) {
        m_packets.pop_front();
        ++m_first;
    }
}

} // namespace korvanet
