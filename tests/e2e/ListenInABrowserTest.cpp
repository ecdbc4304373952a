// A browser's way in: the MP3 stream on the web port starts the broadcast on
// demand, plays as MP3, counts as a listener and asks for the page's credentials.
#include "AudioTestRig.h"
#include "CoreFixture.h"

#include "app/EncodingRun.h"
#include "web/WebServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

QString streamUrl(const CoreFixture &fixture, const QString &credentials)
{
    return QStringLiteral("http://%1@127.0.0.1:%2/listen.mp3").arg(credentials).arg(fixture.webPort);
}

TEST(ListenInABrowser, TheMp3StreamStartsTheBroadcastAndPlaysTheTone)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    CoreFixture fixture;
    fixture.store().WriteSetting("Device", "Audio", "Default_Audio_Device");
    ASSERT_EQ(fixture.start(), std::nullopt);
    fixture.core->encodingRun().SetTimerIntervals(500, 3000);
    ASSERT_FALSE(fixture.core->encodingRun().IsEncoding());

    const ToolResult refused =
        runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", streamUrl(fixture, "radio:wrong")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("401")) << refused.err.toStdString();
    EXPECT_FALSE(fixture.core->encodingRun().IsEncoding());

    const ToolResult probed = runTool("ffprobe", {"-v", "error", "-show_entries",
                                                  "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                                                  "default=nw=1", streamUrl(fixture, "radio:secret")});
    EXPECT_EQ(probed.exitCode, 0) << probed.err.toStdString();
    for (const char *expected : {"codec_name=mp3", "sample_rate=44100", "channels=2", "bit_rate=128000"})
        EXPECT_TRUE(probed.out.contains(QLatin1String(expected))) << probed.out.toStdString();
    EXPECT_TRUE(fixture.core->encodingRun().IsEncoding());

    const ToolResult decoded = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", streamUrl(fixture, "radio:secret"),
                                                  "-t", "3", "-af", "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err.right(500).toStdString();
    EXPECT_GT(meanVolume(decoded.err), -45.0) << "the stream is silent";

    // The browser listener counted: once it is gone the broadcast stops by itself.
    EXPECT_TRUE(waitUntil([&] { return !fixture.core->encodingRun().IsEncoding(); }, 30000));
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::Any, fixture.streamingPort));
}

// The same stream on the HTTPS port, encrypted, decoded by ffmpeg.
TEST(ListenInABrowser, TheMp3StreamPlaysOverHttps)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    CoreFixture fixture;
    const quint16 tlsPort = unusedPort();
    fixture.store().WriteSetting("Device", "Audio", "Default_Audio_Device");
    fixture.store().WriteSetting("TLS", "Active", "1");
    fixture.store().WriteSetting("TLS", "Port", QString::number(tlsPort));
    ASSERT_EQ(fixture.start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fixture.core->webServer().tlsStarted(); }));
    const QString url = QStringLiteral("https://radio:secret@127.0.0.1:%1/listen.mp3").arg(tlsPort);
    const ToolResult decoded = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", url, "-t", "3", "-af",
                                                  "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err.right(500).toStdString();
    EXPECT_TRUE(decoded.err.contains("mp3")) << decoded.err.right(500).toStdString();
    EXPECT_GT(meanVolume(decoded.err), -45.0) << "the stream is silent";
}

} // namespace
