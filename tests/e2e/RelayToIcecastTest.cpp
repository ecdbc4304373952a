// The live stream relayed to a real Icecast server on 127.0.0.1: its listeners hear
// the tone, the station becomes the stream title, a server that goes away and comes
// back is found again, a refused login is retried quietly, and the local stream goes
// on throughout.
#include "AudioTestRig.h"
#include "CoreFixture.h"

#include "app/RelayController.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncodingRun.h"
#include "settings/ShiftJis.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace korvanet;
using namespace korvanet::test;

namespace {

const QString IcecastPath = QStringLiteral("/usr/bin/icecast2");
const QString SourcePassword = QStringLiteral("relay-Secret-7");

// An icecast2 of the test's own: its configuration, its port, its log folder. It
// listens from its construction on, so that ports picked later are not its own.
class IcecastServer
{
public:
    IcecastServer() : m_port(unusedPort())
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("log"));
        // The server drops root for its own account, which must write its log.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("log")), QFileDevice::Permissions(0x7777));
        QFile config(m_dir.filePath(QStringLiteral("icecast.xml")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral(
                         "<icecast><location>test</location><admin>test@localhost</admin>"
                         "<limits><clients>20</clients><sources>2</sources><source-timeout>10</source-timeout>"
                         "<burst-size>65536</burst-size></limits>"
                         "<authentication><source-password>%1</source-password>"
                         "<admin-user>admin</admin-user><admin-password>admin-%1</admin-password></authentication>"
                         "<hostname>127.0.0.1</hostname>"
                         "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                         "<paths><basedir>/usr/share/icecast2</basedir><logdir>%3</logdir>"
                         "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
                         "</paths><logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                         "<loglevel>2</loglevel></logging>"
                         "<security><chroot>0</chroot><changeowner><user>icecast2</user><group>icecast</group>"
                         "</changeowner></security></icecast>\n")
                         .arg(SourcePassword)
                         .arg(m_port)
                         .arg(m_dir.filePath(QStringLiteral("log")))
                         .toUtf8());
        config.close();
        m_started = start();
    }
    ~IcecastServer() { stop(); }

    bool start()
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(IcecastPath, {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("icecast.xml"))});
        return m_process.waitForStarted(5000) && waitUntil([&] {
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, m_port);
                   return probe.waitForConnected(200);
               }, 10000);
    }
    // As a crash would: no goodbye to the source.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                kill();
        }
    }
    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    QString sourceUrl(const QString &password) const
    {
        return QStringLiteral("icecast://source:%1@127.0.0.1:%2/korvanet.mp3").arg(password).arg(m_port);
    }
    QString mountUrl() const { return QStringLiteral("http://127.0.0.1:%1/korvanet.mp3").arg(m_port); }
    // The mount's stream title as the server announces it.
    QString title() const
    {
        const ToolResult r = runTool(QStringLiteral("curl"),
                                     {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/status-json.xsl").arg(m_port)});
        const QJsonValue source =
            QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("icestats")).toObject().value(QStringLiteral("source"));
        return source.toObject().value(QStringLiteral("title")).toString();
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    QProcess m_process;
    bool m_started = false;
};

// A listener on the streaming port that notes when data comes.
struct LocalListener
{
    explicit LocalListener(quint16 port)
    {
        clock.start();
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            socket.readAll();
            const qint64 now = clock.elapsed();
            if (last >= 0)
                longestGap = std::max(longestGap, now - last);
            last = now;
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write("GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
    }
    QTcpSocket socket;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longestGap = 0;
};

class RelayToIcecast : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(IcecastPath))
            GTEST_SKIP() << "icecast2 is not installed (scripts/setup test)";
        ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
        ASSERT_TRUE(icecast.started());
        SettingsStore store = fixture.store();
        store.WriteSetting("Device", "Audio", DefaultAudioDeviceName);
        store.WriteSetting("Preset", "FM1", "83.6");
        store.WriteSetting("Preset", "FM2", "84.7");
        store.WriteSetting("Station-10", "Name", "FM Sakura");
        store.WriteSetting("Relay", "Name", "Korvanet test");
    }

    bool relayIs(const QString &state)
    {
        return fixture.core->relay().stateText().startsWith(state);
    }

    PulseWithTone pulse;
    IcecastServer icecast;
    CoreFixture fixture;
    LogCapture log{"encoder"};
};

TEST_F(RelayToIcecast, ListenersOfTheServerHearTheStationAndItComesBack)
{
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(SourcePassword));
    ASSERT_EQ(fixture.start(), std::nullopt);
    fixture.core->encodingRun().SetTimerIntervals(500, 1000);

    QElapsedTimer connecting;
    connecting.start();
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();
    std::printf("the relay was on air %lld ms after the start\n", connecting.elapsed());
    LocalListener local(fixture.streamingPort);

    const ToolResult heard = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", icecast.mountUrl(), "-t", "3", "-af",
                                                "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(heard.exitCode, 0) << heard.err.right(500).toStdString();
    EXPECT_GT(meanVolume(heard.err), -45.0) << "the relayed stream is silent";
    // Nobody listens here, yet the run goes on for the relay.
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding());

    ASSERT_TRUE(fixture.get("/default.asp?F2=FM2").startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(waitUntil([&] { return icecast.title().contains(QStringLiteral("FM Sakura")); }, 10000))
        << icecast.title().toStdString();
    EXPECT_TRUE(fixture.get("/listen.html").contains(toShiftJis(QStringLiteral("中継: 中継中"))));

    icecast.kill();
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("再試行中")); }, 15000));
    ASSERT_TRUE(icecast.start());
    EXPECT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();
    const ToolResult again = runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                 "default=nw=1", icecast.mountUrl()});
    EXPECT_TRUE(again.out.contains(QStringLiteral("codec_name=mp3"))) << again.err.toStdString();
    EXPECT_TRUE(waitUntil([&] { return icecast.title().contains(QStringLiteral("FM Sakura")); }, 10000))
        << "the server that came back has no title: " << icecast.title().toStdString();

    // Packets come every few hundred milliseconds; a stream held up by the relay would miss seconds.
    EXPECT_GT(local.last, 0) << "the local stream gave nothing";
    EXPECT_LT(local.longestGap, 2000) << "the local stream stalled while the relay's server went away";
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(SourcePassword)) << line.toStdString();
}

TEST_F(RelayToIcecast, ARefusedLoginIsLoggedOnceAndRetried)
{
    const QString wrong = QStringLiteral("not-the-Password-3");
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(wrong));
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("再試行中")); }, 20000));
    // The first retries come after 2 and 4 seconds more.
    waitUntil([] { return false; }, 8000);
    EXPECT_EQ(log.count(QStringLiteral("the relay to")), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(fixture.core->relay().stateText().contains(QStringLiteral("401")))
        << fixture.core->relay().stateText().toStdString();
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
    const QByteArray page = fixture.get("/listen.html");
    EXPECT_FALSE(page.contains(wrong.toUtf8()));
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding()) << "the local stream is not affected";
}

} // namespace
