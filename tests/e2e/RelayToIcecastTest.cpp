// The live stream relayed to a real Icecast server on 127.0.0.1: its listeners hear
// the tone, the station becomes the stream title, a server that goes away and comes
// back is found again, a refused login is retried quietly, the local stream goes on
// throughout, the relay is back after a booked recording, and the frames waiting
// for a server that is down stay few across run restarts.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "IcecastServer.h"

#include "app/RecordingScheduler.h"
#include "app/RelayController.h"
#include "encoder/AudioDeviceList.h"
#include "app/EncodingRun.h"
#include "encoder/IcecastRelay.h"
#include "recording/ReservationFiles.h"
#include "base/ShiftJis.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>


using namespace korvanet;
using namespace korvanet::test;

namespace {

// Used both in the source URL and to check that no log line shows it.
const QString SourcePassword = QStringLiteral("relay-Secret-7");

// A listener on the streaming port that notes when data comes.
struct LocalListener
{
    // Starts its clock before connecting. Each readyRead drains the socket and widens longestGap
    // by the time since the previous arrival; `last` is -1 until data first comes, so the first
    // arrival sets no gap. For example, arrivals at 100, 400 and 1300 ms give 900.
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

// Members are built in declaration order: tone source, Icecast server, program fixture, then the
// "encoder" log capture; SetUp skips the test when icecast2 is missing.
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
        // FM2's station is named "FM Sakura" below, and that name is the stream title expected
        // after tuning to FM2.
        store.WriteSetting("Preset", "FM2", "84.7");
        store.WriteSetting("Station-10", "Name", "FM Sakura");
        store.WriteSetting("Relay", "Name", "Korvanet test");
    }

    // A prefix match, so a state text that carries extra detail after the state name, such as a
    // 401 code, still counts.
    bool relayIs(const QString &state)
    {
        return fixture.core->relay().stateText().startsWith(state);
    }
    // The scheduler's tick at `when` on the program's clock, run to its end.
    bool tickAt(const QDateTime &when)
    {
        fixture.clock.setNow(when);
        fixture.core->scheduler().timRec_Timer();
        return waitUntil([&] { return !fixture.core->scheduler().tickRunning(); }, 15000);
    }
    // The mean volume of three seconds of the server's mount, in dB.
    double mountVolume()
    {
        // Reads 3 s of the mount through ffmpeg's volumedetect filter.
        const ToolResult heard = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", icecast.mountUrl(), "-t", "3",
                                                    "-af", "volumedetect", "-f", "null", "-"});
        // Returns -1000 when ffmpeg fails, so a dead mount fails any "above -45 dB" check.
        return heard.exitCode == 0 ? meanVolume(heard.err) : -1000.0;
    }

    PulseWithTone pulse;
    IcecastServer icecast{SourcePassword};
    CoreFixture fixture;
    LogCapture log{"encoder"};
};

TEST_F(RelayToIcecast, ListenersOfTheServerHearTheStationAndItComesBack)
{
    // The source URL carries the correct password.
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(SourcePassword));
    ASSERT_EQ(fixture.start(), std::nullopt);
    fixture.core->encodingRun().SetTimerIntervals(500, 1000);

    QElapsedTimer connecting;
    connecting.start();
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();
    std::printf("the relay was on air %lld ms after the start\n", connecting.elapsed());
    // Attached once the relay is on air; its gaps are measured across the server outage that
    // follows.
    LocalListener local(fixture.streamingPort);

    const ToolResult heard = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", icecast.mountUrl(), "-t", "3", "-af",
                                                "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(heard.exitCode, 0) << heard.err.right(500).toStdString();
    // A mean volume above -45 dB rules out silence.
    EXPECT_GT(meanVolume(heard.err), -45.0) << "the relayed stream is silent";
    // Nobody listens here, yet the run goes on for the relay.
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding());

    // Tuning to FM2 through the page should change the server's stream title to its station name.
    ASSERT_TRUE(fixture.get("/default.asp?F2=FM2").startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(waitUntil([&] { return icecast.title().contains(QStringLiteral("FM Sakura")); }, 10000))
        << icecast.title().toStdString();
    // The listen page carries the relay state, encoded in Shift_JIS as the program serves it.
    EXPECT_TRUE(fixture.get("/listen.html").contains(toShiftJis(QStringLiteral("中継: 中継中"))));

    // With the server killed, the state must move to retrying within 15 s, and return to relaying
    // within 20 s after the restart.
    icecast.kill();
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("再試行中")); }, 15000));
    ASSERT_TRUE(icecast.start()) << icecast.lastWords().toStdString();
    EXPECT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();
    const ToolResult again = runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                 "default=nw=1", icecast.mountUrl()});
    EXPECT_TRUE(again.out.contains(QStringLiteral("codec_name=mp3"))) << again.err.toStdString();
    // The title must be sent again to the new server, not only once per program run.
    EXPECT_TRUE(waitUntil([&] { return icecast.title().contains(QStringLiteral("FM Sakura")); }, 10000))
        << "the server that came back has no title: " << icecast.title().toStdString();

    // Packets come every few hundred milliseconds; a stream held up by the relay would miss seconds.
    EXPECT_GT(local.last, 0) << "the local stream gave nothing";
    // Any stall of 2 s or more in the local stream means it waited on the relay.
    EXPECT_LT(local.longestGap, 2000) << "the local stream stalled while the relay's server went away";
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding());
    // The password must appear in no captured encoder log line.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(SourcePassword)) << line.toStdString();
}

QDateTime at(const char *text)
{
    // Any text not in this exact format gives an invalid QDateTime.
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

TEST_F(RelayToIcecast, TheMountPlaysAgainAfterABookedRecording)
{
    // The fake clock starts 30 s before the booking begins at 12:01.
    fixture.clock.setNow(at("2016/02/10 12:00:30"));
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(SourcePassword));
    const QDir recordings(fixture.home.filePath("rec"));
    ASSERT_TRUE(recordings.mkpath(QStringLiteral(".")));
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();

    // FM1 (page code V9) from 12:01 to 12:02, booked the way a browser books it; "追加"
    // in Shift_JIS, percent-encoded.
    const QByteArray answer = fixture.post(QStringLiteral("/reserves.asp"),
                                           "R1=Single&Year=2016&Month=02&Date=10&Hour=12&Min=01&HourE=12&MinE=02"
                                           "&R2=V9&T1=Relay%20test&B1=%92%C7%89%C1");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(200).constData();
    // Exactly one booking is in the day list.
    ASSERT_EQ(fixture.core->reservations().DayLines().size(), 1);
    RecordingScheduler &scheduler = fixture.core->scheduler();
    // Runs the booking check directly instead of waiting for its timer, so the scheduler picks up
    // the booking before the 12:01 tick.
    scheduler.timCheckReserve_Timer();

    EncodingRun &run = fixture.core->encodingRun();
    // The 12:01 tick starts the booked recording.
    ASSERT_TRUE(tickAt(at("2016/02/10 12:01:00")));
    ASSERT_TRUE(scheduler.IsRecording());
    ASSERT_TRUE(waitUntil([&] { return run.Command3Enabled(); }, 15000)) << "the recording did not start";
    // The recording feeds the relay too.
    EXPECT_GT(mountVolume(), -45.0) << "the mount is silent while the recording runs";

    // The 12:02 tick ends it; sinceEnd is measured from this point.
    ASSERT_TRUE(tickAt(at("2016/02/10 12:02:00")));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    ASSERT_FALSE(scheduler.IsRecording());
    // The booking is used up, and exactly one file was recorded.
    EXPECT_TRUE(fixture.core->reservations().DayLines().isEmpty());
    EXPECT_EQ(recordings.entryList(QDir::Files).size(), 1) << recordings.entryList(QDir::Files).join(' ').toStdString();

    // No audio goes out meanwhile, and the state says so.
    EXPECT_TRUE(waitUntil([&] { return !relayIs(QStringLiteral("中継中")); }, IcecastRelay::ConfirmMs + 2000))
        << fixture.core->relay().stateText().toStdString();
    // The budget is what remains of 30 s counted from the recording's end; for example, if 4000 ms
    // have already passed, this waits at most 26000 ms.
    EXPECT_TRUE(waitUntil([&] { return run.IsEncoding() && relayIs(QStringLiteral("中継中")); },
                          30000 - int(sinceEnd.elapsed())))
        << "not back on air within 30 s of the recording's end: " << fixture.core->relay().stateText().toStdString();
    std::printf("the relay was on air again %lld ms after the recording's end\n", sinceEnd.elapsed());
    EXPECT_FALSE(run.isRecording());
    EXPECT_GT(mountVolume(), -45.0) << "the mount is silent after the recording";
}

TEST_F(RelayToIcecast, TheQueueStaysSmallWhileTheServerIsDownAcrossRunRestarts)
{
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(SourcePassword));
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 20000))
        << fixture.core->relay().stateText().toStdString();
    // Kept so the queue size can be sampled while the server is down.
    const IcecastRelay *sender = fixture.core->relay().icecastRelay();
    ASSERT_NE(sender, nullptr);
    EncodingRun &run = fixture.core->encodingRun();
    int starts = 0;
    // Counts only successful starts; each restart below waits for this count to rise by one.
    QObject::connect(&run, &EncodingRun::startFinished, [&starts](bool ok) { starts += ok ? 1 : 0; });

    icecast.kill();
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("再試行中")); }, 15000));
    qsizetype most = 0;
    // Samples queuedBytes into `most` throughout the window; the condition never holds, so each
    // call watches for the full `ms`.
    const auto watchQueue = [&](int ms) {
        waitUntil([&] {
            most = std::max(most, sender->queuedBytes());
            return false;
        }, ms);
    };
    watchQueue(7000);
    // Each new run starts its frames' timestamps at 0 again.
    for (int restart = 1; restart <= 2; ++restart) {
        // Command3 then Command2 stops the run and starts it again; each new run starts its
        // timestamps from zero.
        run.Command3_Click();
        run.Command2_Click();
        ASSERT_TRUE(waitUntil([&] { return starts == restart; }, 15000)) << "the run did not start again";
        watchQueue(7000);
    }
    std::printf("at most %lld bytes waited for the server\n", static_cast<long long>(most));
    // Five seconds at the relay's 128 kbps, and a moment more.
    EXPECT_LE(most, 6 * 128000 / 8);
    // At least 3 × 128000 / 8 = 48000 bytes, so the queue keeps recent audio rather than dropping
    // all of it.
    EXPECT_GT(most, 3 * 128000 / 8) << "the queue held less than the last seconds";

    ASSERT_TRUE(icecast.start()) << icecast.lastWords().toStdString();
    // Allows up to 45 s for the retry cycle to reach the restarted server.
    EXPECT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("中継中")); }, 45000))
        << fixture.core->relay().stateText().toStdString();
    EXPECT_GT(mountVolume(), -45.0) << "the mount is silent after the server came back";
}

TEST_F(RelayToIcecast, ARefusedLoginIsLoggedOnceAndRetried)
{
    const QString wrong = QStringLiteral("not-the-Password-3");
    // A wrong password makes the server refuse the login.
    fixture.store().WriteSetting("Relay", "URL", icecast.sourceUrl(wrong));
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return relayIs(QStringLiteral("再試行中")); }, 20000));
    // The first retries come after 2 and 4 seconds more.
    waitUntil([] { return false; }, 8000);
    // Only one log line about the relay despite several refused retries.
    EXPECT_EQ(log.count(QStringLiteral("the relay to")), 1) << log.lines().join('\n').toStdString();
    // Uses waitUntil's default timeout; the state text must show the 401 refusal.
    EXPECT_TRUE(waitUntil([&] { return fixture.core->relay().stateText().contains(QStringLiteral("401")); }))
        << fixture.core->relay().stateText().toStdString();
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
    const QByteArray page = fixture.get("/listen.html");
    // The wrong password must not leak into the listen page either.
    EXPECT_FALSE(page.contains(wrong.toUtf8()));
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding()) << "the local stream is not affected";
}

TEST_F(RelayToIcecast, OggOpusWhenAskedFor)
{
    // Switches both the URL and the format to Ogg, at 96000 bit/s.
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

    // A new run's timestamps start at 0 again; the server's Ogg stream goes on.
    EncodingRun &run = fixture.core->encodingRun();
    run.Command3_Click();
    run.Command2_Click();
    // Command3Enabled serves as the sign that the new run has started.
    ASSERT_TRUE(waitUntil([&] { return run.Command3Enabled(); }, 15000)) << "the run did not start again";
    const ToolResult again = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", mount, "-t", "3", "-af",
                                                "volumedetect", "-f", "null", "-"});
    EXPECT_GT(meanVolume(again.err), -45.0) << "the relayed Opus stream is silent after a new run";
    // The restart must produce no relay log line at all.
    EXPECT_EQ(log.count(QStringLiteral("the relay to")), 0) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(relayIs(QStringLiteral("中継中"))) << fixture.core->relay().stateText().toStdString();
}

} // namespace
