// The relay's state against a source server of the test's own on 127.0.0.1: on air
// only while the server takes audio, waiting (and disconnected) while the encoder
// sends none, on air again with a new connection when the audio comes back, and not
// on air for long when the server stops reading.
#include "TestSupport.h"

#include "encoder/IcecastRelay.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Answers a source's request with 200, then reads what it sends, or (with
// `takesAudio` false) never reads again, as a server that hangs. One source at a time.
class FakeSourceServer
{
public:
    explicit FakeSourceServer(bool takesAudio) : m_takesAudio(takesAudio)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!takesAudio) {
            // A small window: the sender's writes block soon after the reads stop.
            const int small = 4096;
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeSourceServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }
    bool connected() const { return m_connected; }
    qint64 bytes() const { return m_bytes; }

private:
    // Waits up to 100 ms for `fd` to be readable.
    bool readable(int fd) const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 100) > 0;
    }

    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listen))
                continue;
            const int source = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (source < 0)
                continue;
            QByteArray head;
            char buffer[65536];
            while (!m_stop && !head.contains("\r\n\r\n")) {
                if (!readable(source))
                    continue;
                const ssize_t n = ::read(source, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                head.append(buffer, n);
            }
            const QByteArray answer = "HTTP/1.0 200 OK\r\n\r\n";
            if (head.contains("\r\n\r\n") && ::write(source, answer.constData(), size_t(answer.size())) > 0) {
                ++m_connections;
                m_connected = true;
                while (!m_stop) {
                    if (!m_takesAudio) {
                        ::poll(nullptr, 0, 100);
                        continue;
                    }
                    if (!readable(source))
                        continue;
                    const ssize_t n = ::read(source, buffer, sizeof buffer);
                    if (n <= 0)
                        break; // the source left
                    m_bytes += n;
                }
                m_connected = false;
            }
            ::close(source);
        }
    }

    const bool m_takesAudio;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_connected{false};
    std::atomic<qint64> m_bytes{0};
};

// Frames into the relay's inlet at a steady pace, as the encoder's worker pushes them.
class FramePump
{
public:
    FramePump(std::shared_ptr<RelayInlet> inlet, qsizetype frameBytes, int everyMs)
        : m_inlet(std::move(inlet)), m_frame(std::make_shared<const QByteArray>(frameBytes, '\xff'))
    {
        m_timer.setInterval(everyMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_inlet->push({m_frame, m_timeMs += 26}); });
    }
    // A new run: its timestamps start at 0.
    void start()
    {
        m_timeMs = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

private:
    std::shared_ptr<RelayInlet> m_inlet;
    std::shared_ptr<const QByteArray> m_frame;
    qint64 m_timeMs = 0;
    QTimer m_timer;
};

IcecastRelay::Options source(quint16 port)
{
    IcecastRelay::Options options;
    options.url = QStringLiteral("icecast://source:pw@127.0.0.1:%1/k.mp3").arg(port);
    return options;
}

TEST(IcecastRelay, OnAirOnlyWhileTheAudioComes)
{
    FakeSourceServer server(true);
    ASSERT_NE(server.port(), 0);
    IcecastRelay relay(source(server.port()));
    FramePump pump(relay.inlet(), 418, 26);
    // Nothing to send yet: no connection.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(relay.state(), IcecastRelay::State::Waiting);
    EXPECT_EQ(server.connections(), 0);

    pump.start();
    ASSERT_TRUE(waitUntil([&] { return relay.state() == IcecastRelay::State::OnAir; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return server.bytes() > 8 * 418; }, 10000));

    // The run ends: the relay says so and leaves the server before it would time out.
    pump.stop();
    EXPECT_TRUE(waitUntil([&] { return relay.state() == IcecastRelay::State::Waiting; },
                          IcecastRelay::IdleSeconds * 1000 + 3000))
        << int(relay.state());
    EXPECT_TRUE(waitUntil([&] { return !server.connected(); }, 3000));

    // The next run: on air again, on a new connection.
    pump.start();
    EXPECT_TRUE(waitUntil([&] { return relay.state() == IcecastRelay::State::OnAir; }, 10000)) << int(relay.state());
    const qint64 before = server.bytes();
    EXPECT_TRUE(waitUntil([&] { return server.bytes() > before + 8 * 418; }, 10000));
    EXPECT_EQ(server.connections(), 2);
}

TEST(IcecastRelay, AServerThatTakesNothingIsNotOnAirForLong)
{
    FakeSourceServer server(false);
    ASSERT_NE(server.port(), 0);
    IcecastRelay relay(source(server.port()));
    // Far more than any bit rate: the kernel's buffers on both ends (a few MB at
    // most) are full within seconds, and from then on nothing is taken.
    FramePump pump(relay.inlet(), 64 * 1024, 20);
    pump.start();
    ASSERT_TRUE(waitUntil([&] { return relay.state() == IcecastRelay::State::OnAir; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return relay.state() != IcecastRelay::State::OnAir; },
                          IcecastRelay::ConfirmMs + 10000));
    EXPECT_TRUE(relay.state() == IcecastRelay::State::Stalled || relay.state() == IcecastRelay::State::Retrying)
        << int(relay.state());
    // The queue stays bounded meanwhile.
    EXPECT_LE(relay.queuedBytes(), 1024 * 1024);
}

} // namespace
