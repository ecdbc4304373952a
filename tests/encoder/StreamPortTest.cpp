// The streaming port against connections that never become listeners: they are
// closed after the request time-out and only a few are kept at a time, so the web
// server in the same process keeps its descriptors and answers. And against
// listeners that stop reading. No audio: the server is fed pages directly.
#include "TestSupport.h"

#include "base/Clock.h"
#include "base/OpenFileLimit.h"
#include "encoder/AsfLayout.h"
#include "encoder/LiveStreamServer.h"
#include "encoder/Mp3Listeners.h"
#include "settings/SettingsStore.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace korvanet;
using namespace korvanet::test;
using namespace std::chrono_literals;

namespace {

const QByteArray Header = "ASF-HEADER-BYTES";
const QByteArray Get = "GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n";
constexpr int Cap = LiveStreamServer::MaxWaitingConnections;

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

constexpr qsizetype ChunkHeadSize = 12; // before each packet of an mmsh stream

// Checks a listener's stream packet by packet as it arrives, keeping nothing of it.
class StreamCheck
{
public:
    // `header` follows the response head; `framed`: mmsh chunks.
    StreamCheck(std::unique_ptr<QTcpSocket> socket, QByteArray header, bool framed,
                std::function<qsizetype(int)> pageSize, std::function<QByteArray(int)> page)
        : m_socket(std::move(socket)), m_header(std::move(header)), m_framed(framed),
          m_pageSize(std::move(pageSize)), m_page(std::move(page))
    {
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { take(); });
    }

    int pages() const { return m_pages; }
    bool connected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
    const QString &fault() const { return m_fault; }

private:
    void take()
    {
        m_pending += m_socket->readAll();
        if (!m_pastHeader) {
            const qsizetype headEnd = m_pending.indexOf("\r\n\r\n");
            if (headEnd < 0 || m_pending.size() < headEnd + 4 + m_header.size())
                return;
            if (!m_pending.startsWith("HTTP/1.") || m_pending.mid(headEnd + 4, m_header.size()) != m_header)
                m_fault = QStringLiteral("the response head or the stream header differs");
            m_pending.remove(0, headEnd + 4 + m_header.size());
            m_pastHeader = true;
        }
        const auto unit = [this] { return m_pageSize(m_pages) + (m_framed ? ChunkHeadSize : 0); };
        while (m_fault.isEmpty() && m_pending.size() >= unit()) {
            const QByteArray expected = m_framed ? MmshChunk('D', quint32(m_pages + 1), m_page(m_pages))
                                                 : m_page(m_pages);
            if (m_pending.first(expected.size()) != expected)
                m_fault = QStringLiteral("packet %1 differs").arg(m_pages);
            m_pending.remove(0, expected.size());
            ++m_pages;
        }
    }

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_header;
    bool m_framed;
    std::function<qsizetype(int)> m_pageSize;
    std::function<QByteArray(int)> m_page;
    QByteArray m_pending;
    bool m_pastHeader = false;
    int m_pages = 0;
    QString m_fault;
};

// Bytes the process holds from the heap.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

class StreamPortTest : public ::testing::Test
{
protected:
    // Both ends of every connection live in this process.
    static void SetUpTestSuite() { RaiseOpenFileLimit(); }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(stream.listen(0, &error)) << error.toStdString();
    }

    Sockets openIdle(int count) const
    {
        Sockets sockets;
        for (int i = 0; i < count; ++i)
            sockets.push_back(connectTo(stream.serverPort()));
        return sockets;
    }
    // A client whose bytes are at the server before it accepts the connection.
    std::unique_ptr<QTcpSocket> connectWith(const QByteArray &bytes) const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, stream.serverPort());
        EXPECT_TRUE(socket->waitForConnected(5000));
        if (!bytes.isEmpty()) {
            socket->write(bytes);
            EXPECT_TRUE(socket->waitForBytesWritten(5000));
        }
        return socket;
    }
    static bool allClosed(const Sockets &sockets)
    {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        });
    }
    static int stillOpen(const Sockets &sockets)
    {
        return int(std::count_if(sockets.begin(), sockets.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    }
    void addPage(const QByteArray &bytes, qint64 timeMs)
    {
        stream.addPacket({std::make_shared<const QByteArray>(bytes), timeMs});
    }

    LiveStreamServer stream{Header, 4};
};

TEST_F(StreamPortTest, IdleConnectionsAreClosedAndTheWebServerStillAnswers)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    Clock clock;
    WebServer web(settings, clock);
    web.setCredentials(QStringLiteral("user"), QStringLiteral("pass"));
    web.setPageDispatcher([](const PageRequest &, const PageAnswer &answer) { answer(QStringLiteral("the page")); });
    ASSERT_TRUE(web.InitWebServer(0));
    writeFile(home.filePath(QStringLiteral("radio.gif")), QByteArray(20000, 'g'));
    const QByteArray auth = basicAuthorization(QStringLiteral("user"), QStringLiteral("pass")) + "\r\n";
    const auto timedGet = [&](const QByteArray &path, qint64 *ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        const QByteArray answer = httpExchange(web.WebPort(), "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + auth + "\r\n");
        *ms = elapsed.elapsed();
        return answer;
    };

    stream.setRequestTimeout(3s);
    const Sockets idle = openIdle(300);
    ASSERT_TRUE(waitUntil([&] { return stream.openConnections() == Cap && stillOpen(idle) == Cap; }, 5000))
        << stream.openConnections() << " kept, " << stillOpen(idle) << " still open";

    for (const char *path : {"/default.asp", "/radio.gif"}) {
        SCOPED_TRACE(path);
        qint64 ms = 0;
        const QByteArray answer = timedGet(path, &ms);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(200).toStdString();
        EXPECT_LT(ms, 1000) << "the web port waited behind the stream port's idle connections";
    }
    ASSERT_EQ(stillOpen(idle), Cap) << "the time-out came before the web answers were measured";

    EXPECT_TRUE(waitUntil([&] { return allClosed(idle) && stream.openConnections() == 0; }, 10000))
        << stream.openConnections() << " still open on the server";
}

// With the waiting connections at their cap, each new one takes the place of the one
// that has waited longest, so slow or idle clients cannot lock listeners out.
TEST_F(StreamPortTest, BeyondTheWaitingCapTheLongestWaitingGivesWay)
{
    test::LogCapture log("encoder");
    Sockets idle;
    for (int i = 0; i < Cap; ++i) {
        idle.push_back(connectTo(stream.serverPort()));
        ASSERT_TRUE(waitUntil([&] { return stream.openConnections() == i + 1; }));
    }
    addPage("PAGE-1", 0);

    // A listener whose request comes only after its connection was taken.
    auto listener = connectTo(stream.serverPort());
    ASSERT_TRUE(waitUntil([&] { return idle.front()->state() == QAbstractSocket::UnconnectedState; }))
        << "the connection that waited longest still holds its place";
    listener->write(Get);
    QByteArray received;
    addPage("PAGE-2", 100);
    EXPECT_TRUE(waitUntil([&] {
        received += listener->readAll();
        return received.endsWith(Header + "PAGE-1PAGE-2");
    })) << received.toStdString();
    EXPECT_EQ(stream.clientCount(), 1);

    // A listener whose request came with its connection pushes nobody out.
    auto quick = connectWith(Get);
    EXPECT_TRUE(waitUntil([&] { return stream.clientCount() == 2; }));
    EXPECT_EQ(stillOpen(idle), Cap - 1);
    EXPECT_EQ(log.count(QStringLiteral("waited longest")), 1) << log.lines().join('\n').toStdString();
}

TEST_F(StreamPortTest, HeadsAreHeldOnlyUntilTheirConnectionGoesOrCompletes)
{
    // Partial heads of 60 KiB, then the clients go.
    const QByteArray partial = "GET /default.asf HTTP/1.0\r\nX: " + QByteArray(60 * 1024, 'a');
    Sockets heads = openIdle(Cap);
    for (const auto &socket : heads)
        socket->write(partial);
    ASSERT_TRUE(waitUntil([&] { return stream.pendingHeadBytes() == Cap * partial.size(); }))
        << stream.pendingHeadBytes();
    heads.clear();
    EXPECT_TRUE(waitUntil([&] { return stream.openConnections() == 0 && stream.pendingHeadBytes() == 0; }))
        << stream.openConnections() << " connections, " << stream.pendingHeadBytes() << " bytes";

    // A listener keeps nothing of its request.
    auto listener = connectTo(stream.serverPort());
    listener->write(partial + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return stream.clientCount() == 1; }));
    EXPECT_EQ(stream.pendingHeadBytes(), 0);

    // A head beyond 64 KiB closes its connection.
    auto tooLong = connectTo(stream.serverPort());
    tooLong->write(partial + partial);
    EXPECT_TRUE(waitUntil([&] { return tooLong->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(stream.openConnections(), 1);
}

TEST_F(StreamPortTest, AcceptsAgainOnceDescriptorsAreFreeAgain)
{
    test::LogCapture log("encoder");
    auto listener = connectWith(Get); // waits in the kernel's queue until accepted

    {
        const NoDescriptorLeft none;
        waitUntil([] { return false; }, 300); // the server tries to accept and cannot
    }
    ASSERT_EQ(stream.openConnections(), 0);

    // The listener that waited in the queue is served, and so are later ones.
    EXPECT_TRUE(waitUntil([&] { return stream.clientCount() == 1; }, 5000));
    auto later = connectTo(stream.serverPort());
    later->write(Get);
    EXPECT_TRUE(waitUntil([&] { return stream.clientCount() == 2; }, 5000));
    EXPECT_EQ(log.count(QStringLiteral("cannot accept")), 1) << log.lines().join('\n').toStdString();
}

} // namespace

namespace {

// One of the two fan-outs: the streaming port, and the browser stream (its
// connections handed over as the web port hands them).
struct FanoutUnderTest
{
    struct Reader
    {
        const char *name;
        QByteArray request;
        QByteArray header; // after the response head
        bool framed;
    };
    std::function<quint16()> port;
    std::function<int()> listeners;
    std::function<void(const StreamPage &)> addPacket;
    std::vector<Reader> readers;
};

TEST(StreamListeners, ListenersHoldNoCopyOfTheStreamAndOneThatStopsReadingIsDroppedWithoutAGap)
{
    constexpr int Silent = 32;
    // Small packets first, while the silent listeners' kernel buffers still take
    // everything; then large ones, so those buffers fill and the silent listeners
    // fall behind further than allowed (10 s of stream, or 256 KiB unsent).
    constexpr int SmallPages = 20;
    constexpr int Pages = 180;
    const auto pageSize = [](int i) { return i < SmallPages ? qsizetype(1024) : qsizetype(64 * 1024); };
    const auto page = [&](int i) {
        QByteArray bytes(pageSize(i), char('a' + i % 26));
        return bytes.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
    };

    LiveStreamServer stream(Header, Silent + 2);
    QString error;
    ASSERT_TRUE(stream.listen(0, &error)) << error.toStdString();
    Mp3Listeners browser;
    QTcpServer webPort;
    ASSERT_TRUE(webPort.listen(QHostAddress::LocalHost));
    QObject::connect(&webPort, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = webPort.nextPendingConnection())
            browser.add(socket);
    });
    const FanoutUnderTest cases[] = {
        {[&] { return stream.serverPort(); }, [&] { return stream.clientCount(); },
         [&](const StreamPage &p) { stream.addPacket(p); },
         {{"plain", Get, Header, false},
          {"mmsh", "GET /default.asf HTTP/1.0\r\nUser-Agent: NSPlayer/9.0\r\nPragma: xPlayStrm=1\r\n\r\n",
           MmshChunk('H', 0, Header), true}}},
        {[&] { return webPort.serverPort(); }, [&] { return browser.count(); },
         [&](const StreamPage &p) { browser.addFrame(p); },
         {{"browser", "", "", false}}},
    };

    for (const FanoutUnderTest &fanout : cases) {
        SCOPED_TRACE(fanout.readers.front().name);
        test::LogCapture log("encoder");
        const int readers = int(fanout.readers.size());
        std::vector<std::unique_ptr<StreamCheck>> checks;
        for (const FanoutUnderTest::Reader &reader : fanout.readers) {
            auto socket = connectTo(fanout.port());
            socket->write(reader.request);
            checks.push_back(std::make_unique<StreamCheck>(std::move(socket), reader.header, reader.framed,
                                                           pageSize, page));
        }
        ASSERT_TRUE(waitUntil([&] { return fanout.listeners() == readers; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const std::size_t heapBefore = heapInUse();
        std::vector<std::unique_ptr<SilentListener>> silent;
        for (int i = 0; i < Silent; ++i)
            silent.push_back(std::make_unique<SilentListener>(fanout.port(), Get));
        ASSERT_TRUE(waitUntil([&] { return fanout.listeners() == Silent + readers; }));

        const auto allRead = [&](int pages) {
            return std::all_of(checks.begin(), checks.end(), [&](const auto &c) { return c->pages() >= pages; });
        };
        for (int i = 0; i < Pages; ++i) {
            fanout.addPacket({std::make_shared<const QByteArray>(page(i)), i * 100});
            ASSERT_TRUE(waitUntil([&] { return allRead(i + 1); })) << "page " << i << " did not reach every reader";
            if (i + 1 == SmallPages) {
                // Every listener has had every packet; the packets are kept once,
                // and a listener adds its position only.
                ASSERT_EQ(fanout.listeners(), Silent + readers);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                const std::size_t heapNow = heapInUse();
                const std::size_t perListener = (heapNow > heapBefore ? heapNow - heapBefore : 0) / Silent;
                EXPECT_LE(perListener, 4096u) << "bytes of heap per silent listener";
            }
        }

        EXPECT_EQ(fanout.listeners(), readers);
        EXPECT_EQ(log.count(QStringLiteral("cannot keep up with the stream")), Silent);
        for (std::size_t i = 0; i < checks.size(); ++i) {
            SCOPED_TRACE(fanout.readers[i].name);
            EXPECT_TRUE(checks[i]->fault().isEmpty()) << checks[i]->fault().toStdString();
            EXPECT_EQ(checks[i]->pages(), Pages);
            EXPECT_TRUE(checks[i]->connected());
        }
    }
}

} // namespace
