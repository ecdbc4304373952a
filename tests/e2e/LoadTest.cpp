// The whole program under load: slow clients on both ports while a page and a
// listener are served, and a thousand listeners with one that never reads.
#include "AudioTestRig.h"
#include "CoreFixture.h"

#include "base/OpenFileLimit.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncoderComponent.h"
#include "app/EncodingRun.h"
#include "web/WebServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>


#include <cstdio>

using namespace korvanet;
using namespace korvanet::test;

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// A connection that sends a request head a byte at a time, a second apart, and
// never ends it.
Sockets slowClients(quint16 port, int count, const QByteArray &start)
{
    Sockets clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        clients.back()->write(start);
    }
    return clients;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

class Load : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RaiseOpenFileLimit();
        ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
        fixture.store().WriteSetting("Device", "Audio", DefaultAudioDeviceName);
    }

    void startBroadcast()
    {
        ASSERT_EQ(fixture.start(), std::nullopt);
        ASSERT_TRUE(fixture.get("/default.asp?F1=FM1").startsWith("HTTP/1.1 200 OK"));
        ASSERT_TRUE(waitUntil([&] { return fixture.core->encodingRun().IsEncoding(); }, 15000));
        QTcpSocket probe;
        ASSERT_TRUE(waitUntil([&] {
            probe.connectToHost(QHostAddress::LocalHost, fixture.streamingPort);
            const bool up = probe.waitForConnected(200);
            probe.abort();
            return up;
        }, 15000));
    }

    PulseWithTone pulse;
    CoreFixture fixture;
};

TEST_F(Load, SlowClientsOnBothPortsLeaveThePagesAndTheListenersServed)
{
    startBroadcast();
    Sockets web = slowClients(fixture.webPort, 200, "GET /default.asp HTTP/1.1\r\nX-Slow: ");
    Sockets stream = slowClients(fixture.streamingPort, 200, "GET /default.asf HTTP/1.0\r\nX-Slow: ");
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (Sockets *clients : {&web, &stream})
            for (auto &client : *clients)
                client->write("a");
    });
    drip.start(1000);
    ASSERT_TRUE(waitUntil([&] { return fixture.core->webServer().openConnections() >= 200; }, 20000));
    waitUntil([] { return false; }, 2000); // a few drips

    QElapsedTimer page;
    page.start();
    const QByteArray answer = fixture.get("/default.asp");
    const qint64 pageMs = page.elapsed();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(100).constData();
    std::printf("a page among 200 slow clients on each port: %lld ms\n", pageMs);
    // Well inside the request time-out the slow ones would otherwise hold it for.
    EXPECT_LT(pageMs, 2000);

    QTcpSocket listener;
    qint64 received = 0;
    QObject::connect(&listener, &QTcpSocket::readyRead, [&] { received += listener.readAll().size(); });
    listener.connectToHost(QHostAddress::LocalHost, fixture.streamingPort);
    listener.write("GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return received > 10000; }, 10000)) << received << " bytes";
    EXPECT_TRUE(fixture.get("/listen.html").startsWith("HTTP/1.1 200 OK"));
    std::size_t stillThere = 0;
    for (const auto &client : web)
        stillThere += client->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    EXPECT_EQ(stillThere, web.size()) << "slow web clients were dropped though slots were free";
}

TEST_F(Load, AThousandListenersAndOneThatNeverReads)
{
    constexpr int Listeners = 1000;
    fixture.store().RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey, QString(),
                                   QString::number(Listeners));
    startBroadcast();
    LogCapture log("encoder");

    struct Reader
    {
        QTcpSocket socket;
        qint64 bytes = 0;
        qint64 last = -1;
        qint64 longestGap = 0;
    };
    QElapsedTimer clock;
    clock.start();
    qint64 steadyFrom = std::numeric_limits<qint64>::max();
    std::vector<std::unique_ptr<Reader>> readers;
    const SilentListener silent(fixture.streamingPort, "GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
    for (int i = 0; i < Listeners - 1; ++i) {
        auto reader = std::make_unique<Reader>();
        Reader *r = reader.get();
        QObject::connect(&r->socket, &QTcpSocket::readyRead, [r, &clock, &steadyFrom] {
            r->bytes += r->socket.readAll().size();
            const qint64 now = clock.elapsed();
            if (r->last >= steadyFrom)
                r->longestGap = std::max(r->longestGap, now - r->last);
            r->last = now;
        });
        r->socket.connectToHost(QHostAddress::LocalHost, fixture.streamingPort);
        r->socket.write("GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
        readers.push_back(std::move(reader));
        // They come in groups, as listeners do, not all in one instant beyond the
        // number of connections that may wait for their request.
        if (readers.size() % 50 == 0 || i == Listeners - 2) {
            const int expected = int(readers.size()) + 1;
            ASSERT_TRUE(waitUntil([&] { return fixture.core->encodingRun().ClientsCount() == expected; }, 20000))
                << fixture.core->encodingRun().ClientsCount() << " of " << expected;
        }
    }
    steadyFrom = clock.elapsed();
    const qint64 rssBefore = residentKb();

    // The one that never reads falls ten seconds behind and is dropped; nobody else is.
    EXPECT_TRUE(waitUntil([&] { return fixture.core->encodingRun().ClientsCount() == Listeners - 1; }, 40000))
        << fixture.core->encodingRun().ClientsCount();
    waitUntil([] { return false; }, 3000);
    const qint64 rssAfter = residentKb();
    EXPECT_EQ(log.count(QStringLiteral("cannot keep up")), 1) << log.lines().join('\n').toStdString();

    qint64 longestGap = 0;
    qint64 fewest = std::numeric_limits<qint64>::max();
    int connected = 0;
    for (const auto &r : readers) {
        longestGap = std::max(longestGap, r->longestGap);
        fewest = std::min(fewest, r->bytes);
        connected += r->socket.state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    std::printf("%d listeners: longest gap %lld ms, fewest bytes %lld, resident memory %lld kB -> %lld kB\n",
                Listeners - 1, longestGap, fewest, rssBefore, rssAfter);
    EXPECT_EQ(connected, Listeners - 1);
    // Packets come every few hundred milliseconds; a listener held up by the silent one would miss seconds.
    EXPECT_LT(longestGap, 3000);
    // The silent one's backlog is bounded and let go: nothing piles up while the stream goes on.
    // (Under AddressSanitizer freed memory is held in quarantine, so resident memory says nothing.)
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(rssAfter - rssBefore, 16 * 1024);
#endif
}

} // namespace
