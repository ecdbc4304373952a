// The live stream relayed to a real Icecast server on 127.0.0.1: its listeners hear
// the tone, the station becomes the stream title, a server that goes away and comes
// back is found again, a refused login is retried quietly, and the local stream goes
// on throughout.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "IcecastServer.h"

#include "app/RelayController.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/EncodingRun.h"
#include "settings/ShiftJis.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>


using namespace korvanet;
using namespace korvanet::test;

namespace {

const QString SourcePassword = QStringLiteral("relay-Secret-7");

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
        if (!IcecastServer::installed())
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
    IcecastServer icecast{SourcePassword};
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
    EXPECT_TRUE(waitUntil([&] { return fixture.core->relay().stateText().contains(QStringLiteral("401")); }))
        << fixture.core->relay().stateText().toStdString();
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
    const QByteArray page = fixture.get("/listen.html");
    EXPECT_FALSE(page.contains(wrong.toUtf8()));
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding()) << "the local stream is not affected";
}

TEST_F(RelayToIcecast, OggOpusWhenAskedFor)
{
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(SourcePassword).replace(".mp3", ".ogg"));
    fixture.store().WriteSetting("Relay", "Format", "ogg");
    fixture.store().WriteSetting("Relay", "BitRate", "96000");
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();
    const QString mount = icecast.mountUrl().replace(".mp3", ".ogg");
    const ToolResult probed = runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate",
                                                  "-of", "default=nw=1", mount});
    EXPECT_TRUE(probed.out.contains(QStringLiteral("codec_name=opus"))) << probed.out.toStdString() << probed.err.toStdString();
    const ToolResult heard = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", mount, "-t", "3", "-af",
                                                "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(heard.exitCode, 0) << heard.err.right(500).toStdString();
    EXPECT_GT(meanVolume(heard.err), -45.0) << "the relayed Opus stream is silent";
}

} // namespace
