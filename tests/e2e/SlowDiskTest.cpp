// The program on a disk whose every fsync takes 2 s (a spun-down USB disk, a slow
// card): a tune, bookings, a recording's start and a files-page deletion of 1,000
// rows save the program's files, and meanwhile the main thread never waits for the
// disk (no fsync, unlink or rename there), pages are answered within 100 ms and the
// live stream flows on as at rest. The saves still land, and the last ones before
// SIGTERM too.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "FakeHidTree.h"
#include "TestSupport.h"

#include "base/ShiftJis.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/QualityProfiles.h"
#include "settings/SettingsStore.h"
#include "tuner/ReceiverModel.h"

#include <QDateTime>
#include <QTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace korvanet;
using namespace korvanet::test;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int SyncMs = 2000;
constexpr int DeletedRows = 1000;
constexpr int KeptRecords = 4000;

qint64 msSince(Steady::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - from).count();
}

// A plain blocking socket, for the threads that measure without an event loop.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Receives on its own thread and notes when bytes came.
class StreamListener
{
public:
    StreamListener(quint16 port, Steady::time_point epoch) : m_epoch(epoch)
    {
        m_thread = std::thread([this, port] {
            const int fd = connectTo(port);
            if (fd < 0 || !sendAll(fd, "GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n")) {
                m_closedAt = msSince(m_epoch);
                return;
            }
            char buffer[65536];
            while (!m_stop) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    const std::lock_guard lock(m_lock);
                    m_arrivals.push_back(msSince(m_epoch));
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    m_closedAt = msSince(m_epoch);
                    break;
                }
            }
            ::close(fd);
        });
    }
    ~StreamListener()
    {
        m_stop = true;
        m_thread.join();
    }
    // The longest time without bytes within [from, to], counting from `from`.
    qint64 longestGap(qint64 from, qint64 to) const
    {
        const std::lock_guard lock(m_lock);
        qint64 last = from;
        qint64 gap = 0;
        for (qint64 at : m_arrivals) {
            if (at <= from)
                continue;
            if (at > to)
                break;
            gap = std::max(gap, at - last);
            last = at;
        }
        return std::max(gap, to - last);
    }
    std::size_t arrivals() const
    {
        const std::lock_guard lock(m_lock);
        return m_arrivals.size();
    }
    qint64 closedAt() const { return m_closedAt; }

private:
    Steady::time_point m_epoch;
    mutable std::mutex m_lock;
    std::vector<qint64> m_arrivals;
    std::atomic<qint64> m_closedAt = -1;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Asks for a page every 50 ms on its own thread and notes how long each answer took.
class PagePoller
{
public:
    PagePoller(quint16 port, QByteArray request)
    {
        m_thread = std::thread([this, port, request = std::move(request)] {
            while (!m_stop) {
                const auto asked = Steady::now();
                m_askedAt = msSince(m_epoch);
                const int fd = connectTo(port);
                bool answered = false;
                if (fd >= 0 && sendAll(fd, request)) {
                    char buffer[4096];
                    for (;;) {
                        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                        if (n > 0) {
                            answered = true;
                            continue;
                        }
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !m_stop)
                            continue;
                        break;
                    }
                }
                if (fd >= 0)
                    ::close(fd);
                if (msSince(asked) > m_longest) {
                    m_longest = msSince(asked);
                    const std::lock_guard lock(m_worstLock);
                    m_worstAt = QTime::currentTime().toString("hh:mm:ss.zzz");
                }
                m_askedAt = -1;
                if (answered)
                    ++m_answers;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~PagePoller()
    {
        m_stop = true;
        m_thread.join();
    }
    // The longest answer so far, a request still waiting counted as answered now.
    qint64 longest() const
    {
        const qint64 asked = m_askedAt;
        return std::max<qint64>(m_longest, asked < 0 ? 0 : msSince(m_epoch) - asked);
    }
    int answers() const { return m_answers; }
    // When the longest answer came, for the log.
    QString worstAt() const
    {
        const std::lock_guard lock(m_worstLock);
        return m_worstAt;
    }

private:
    mutable std::mutex m_worstLock;
    QString m_worstAt;
    const Steady::time_point m_epoch = Steady::now();
    std::atomic<qint64> m_askedAt = -1;
    std::atomic<qint64> m_longest = 0;
    std::atomic<int> m_answers = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

QByteArray sjisField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + toShiftJis(value).toPercentEncoding();
}

QString recordName(int i)
{
    return QStringLiteral("del%1.wma").arg(i, 4, 10, QLatin1Char('0'));
}

TEST(SlowDisk, PagesAndListenersGoOnWhileTheProgramsFilesAreSaved)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();

    QTemporaryDir home;
    QTemporaryDir hidRoot;
    FakeHidTree tree(hidRoot.path());
    tree.addHidraw(0, SharkIds, SharkDescriptor);
    const quint16 webPort = unusedPort();
    quint16 streamingPort = 0;
    do
        streamingPort = unusedPort();
    while (streamingPort == webPort);
    const QString recordings = QDir(home.path()).filePath("rec");
    ASSERT_TRUE(QDir().mkpath(recordings));
    {
        SettingsStore s(home.path());
        writeOrdinaryStart(s, webPort, streamingPort, recordings);
        s.WriteSetting("Device", "Audio", DefaultAudioDeviceName);
        s.WriteSetting("Preset", "FM1", "83.6");
        s.WriteSetting("Preset", "FM2", "84.7");
        // Small packets (about 80 ms each), so a stall shows as a gap between them.
        s.WriteSetting("Audio", "Quality", "MP3 256Kbps (44,100Hz Stereo)");
        CopyEncoderProfiles(s, QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles"));
        ASSERT_TRUE(s.waitUntilWritten());
    }
    // 5,000 recordings in recorded.ini, 1,000 of them files that the page deletes.
    QByteArray recorded;
    for (int i = 0; i < DeletedRows + KeptRecords; ++i) {
        const QString name = i < DeletedRows ? recordName(i) : QStringLiteral("kept%1.wma").arg(i);
        recorded += toShiftJis(QStringLiteral("[%1]\r\nStart=2016/02/10 21:00\r\nStation=FM1 ラジオ\r\nTitle=番組 %2\r\n")
                                   .arg(name).arg(i));
        if (i < DeletedRows)
            writeFile(QDir(recordings).filePath(name), "x");
    }
    writeFile(QDir(home.path()).filePath("recorded.ini"), recorded);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QStringLiteral(KORVANET_SLOW_SYNC));
    env.insert("KORVANET_SLOW_SYNC_MS", QString::number(SyncMs));
    program.setProcessEnvironment(env);
    // Its log goes to a file: a pipe that this test drains late would hold it up.
    const QString logPath = QDir(home.path()).filePath("korvanet.log");
    program.setStandardErrorFile(logPath);
    program.start(buildDir() + "/korvanet",
                  {"--headless", "--home", home.path(), "--sysroot", hidRoot.path()});
    ASSERT_TRUE(program.waitForStarted());
    const auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "%s", readFile(logPath).constData());
    });

    const QByteArray auth = basicAuthorization("radio", "secret");
    const auto get = [&](const QByteArray &path) {
        return httpExchange(webPort, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n\r\n");
    };
    const auto post = [&](const QByteArray &path, const QByteArray &body) {
        return httpExchange(webPort, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth
                                         + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                         + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
    // Start-up saves settings too: on this disk it took a minute when they waited for it.
    const auto starting = Steady::now();
    ASSERT_TRUE(waitUntil([&] { return get("/other.asp").startsWith("HTTP/1.1 404 "); }, 180000));
    std::printf("the first page answered %lld ms after the start\n", (long long)msSince(starting));
    // The broadcast on FM1, then a steady stream.
    ASSERT_TRUE(get("/default.asp?F1=FM1").startsWith("HTTP/1.1 200 OK"));
    const auto epoch = Steady::now();
    std::unique_ptr<StreamListener> listener;
    ASSERT_TRUE(waitUntil([&] {
        listener = std::make_unique<StreamListener>(streamingPort, epoch);
        return waitUntil([&] { return listener->arrivals() > 0 || listener->closedAt() >= 0; }, 3000)
            && listener->closedAt() < 0;
    }, 30000));
    waitUntil([] { return false; }, 1500); // past the burst a new listener gets first
    // The stream's own cadence: packets leave as the capture fills them, so even at
    // rest the longest gap between them is longer than one packet's playing time.
    // And the machine's own: a page answer at rest on a loaded machine takes what its
    // scheduler gives it.
    const qint64 restFrom = msSince(epoch);
    qint64 restPage = 0;
    {
        PagePoller atRest(webPort, "GET /other.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n\r\n");
        waitUntil([] { return false; }, 3000);
        restPage = atRest.longest();
    }
    const qint64 restGap = listener->longestGap(restFrom, msSince(epoch));

    const qint64 watchedFrom = QDateTime::currentMSecsSinceEpoch();
    PagePoller pages(webPort, "GET /other.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n\r\n");
    const qint64 from = msSince(epoch);

    // A tune to another preset (setting.ini).
    EXPECT_TRUE(get("/default.asp?F2=FM2").startsWith("HTTP/1.1 200 OK"));
    // A booking for tomorrow (reserve_day.dat).
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    const QByteArray booking = "R1=Single&Year=" + tomorrow.toString("yyyy").toLatin1() + "&Month="
        + tomorrow.toString("MM").toLatin1() + "&Date=" + tomorrow.toString("dd").toLatin1()
        + "&Hour=06&Min=00&HourE=07&MinE=00&R2=V9&" + sjisField("T1", "朝") + "&B1=%92%C7%89%C1";
    EXPECT_TRUE(post("/reserves.asp", booking).startsWith("HTTP/1.1 200 OK"));
    // One POST of the files page deleting 1,000 rows (recorded.ini).
    QByteArray rows;
    for (int i = 0; i < DeletedRows; ++i)
        rows += "C" + QByteArray::number(i + 1) + "=" + recordName(i).toLatin1() + "&";
    const QByteArray list = post("/filelist.asp", rows + sjisField("B1", "選択行を削除"));
    EXPECT_TRUE(list.startsWith("HTTP/1.1 200 OK")) << list.left(100).constData();
    EXPECT_FALSE(list.contains("del0999.wma"));
    // Long enough for the saves of all three, 2 s each on this disk.
    const QString settingPath = QDir(home.path()).filePath("setting.ini");
    EXPECT_TRUE(waitUntil([&] { return readFile(settingPath).contains("Current=FM2"); }, 30000));
    waitUntil([] { return false; }, SyncMs);
    const qint64 to = msSince(epoch);
    const qint64 streamGap = listener->longestGap(from, to);
    const qint64 pageWait = pages.longest();
    std::printf("while a tune, a booking and a deletion were saved: longest stream gap %lld ms (%lld ms at rest), "
                "longest page answer %lld ms (%lld ms at rest, answered at %s)\n", (long long)streamGap,
                (long long)restGap, (long long)pageWait, (long long)restPage, qPrintable(pages.worstAt()));

    // A recording that starts now: its record goes to recorded.ini (the broadcast
    // restarts with it, so only pages are measured through it).
    QDateTime now = QDateTime::currentDateTime();
    if (now.time().second() >= 50) {
        waitUntil([] { return false; }, (61 - now.time().second()) * 1000);
        now = QDateTime::currentDateTime();
    }
    const QDateTime end = now.addSecs(120);
    const QByteArray recordNow = "R1=Single&Year=" + now.toString("yyyy").toLatin1() + "&Month="
        + now.toString("MM").toLatin1() + "&Date=" + now.toString("dd").toLatin1() + "&Hour="
        + now.toString("hh").toLatin1() + "&Min=" + now.toString("mm").toLatin1() + "&HourE="
        + end.toString("hh").toLatin1() + "&MinE=" + end.toString("mm").toLatin1() + "&R2=V9&"
        + sjisField("T1", "いま") + "&B1=%92%C7%89%C1";
    PagePoller pagesThroughTheStart(webPort, "GET /other.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n\r\n");
    EXPECT_TRUE(post("/reserves.asp", recordNow).startsWith("HTTP/1.1 200 OK"));
    const QString recordedPath = QDir(home.path()).filePath("recorded.ini");
    EXPECT_TRUE(waitUntil([&] { return fromShiftJis(readFile(recordedPath)).contains("Title=いま"); }, 30000))
        << "the recording's record reaches the disk";
    waitUntil([] { return false; }, 2 * SyncMs); // the rest of the record's saves
    const qint64 startWait = pagesThroughTheStart.longest();
    std::printf("while a recording started: longest page answer %lld ms (answered at %s)\n", (long long)startWait,
                qPrintable(pagesThroughTheStart.worstAt()));

    const qint64 watchedTo = QDateTime::currentMSecsSinceEpoch();

    // What the program controls, whatever the load: the main thread never waited for
    // the disk. The shim reports every fsync, unlink and rename made there.
    QStringList mainThreadWaits;
    for (const QByteArray &line : readFile(logPath).split('\n')) {
        static const QByteArray Mark = "slow-disk: ";
        if (!line.startsWith(Mark))
            continue;
        const qint64 at = line.mid(line.lastIndexOf(' ') + 1).toLongLong();
        if (at >= watchedFrom && at <= watchedTo)
            mainThreadWaits << QString::fromLatin1(line);
    }
    EXPECT_TRUE(mainThreadWaits.isEmpty()) << mainThreadWaits.join('\n').toStdString();
    // And what users see of it: a save takes 2 s, so a page or a listener held up by
    // one would wait at least that. Beyond what the machine gives them at rest (on an
    // idle one a page answers within a few ms), no more than 100 ms.
    constexpr qint64 Bound = 100;
    EXPECT_LE(streamGap, restGap + Bound) << "the stream stalled while files were saved";
    EXPECT_LE(pageWait, restPage + Bound) << "a page waited while files were saved";
    EXPECT_LE(startWait, restPage + Bound) << "a page waited while a recording started";
    EXPECT_GT(pages.answers(), 20);

    // Everything reached the disk: the tune's setting, both bookings, the deletion.
    const QString dayPath = QDir(home.path()).filePath("reserve_day.dat");
    EXPECT_TRUE(waitUntil([&] { return readFile(dayPath).contains(toShiftJis("朝")); }, 15000));
    const QByteArray recordedNow = readFile(recordedPath);
    EXPECT_FALSE(recordedNow.contains("[del0000.wma]"));
    EXPECT_FALSE(recordedNow.contains("[del0999.wma]"));
    EXPECT_TRUE(recordedNow.contains("[kept4999.wma]"));

    // A booking just before SIGTERM still lands.
    const QByteArray last = "R1=Single&Year=" + tomorrow.toString("yyyy").toLatin1() + "&Month="
        + tomorrow.toString("MM").toLatin1() + "&Date=" + tomorrow.toString("dd").toLatin1()
        + "&Hour=20&Min=00&HourE=21&MinE=00&R2=V10&" + sjisField("T1", "夜") + "&B1=%92%C7%89%C1";
    EXPECT_TRUE(post("/reserves.asp", last).startsWith("HTTP/1.1 200 OK"));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(readFile(dayPath).contains(toShiftJis("夜")));
}

} // namespace
