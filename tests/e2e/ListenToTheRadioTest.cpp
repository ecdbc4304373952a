// What a new user does first: the program runs headless on a fresh folder, a
// browser asks for FM1, a stream client plays what the receiver's audio input
// carries, and once the listener has gone the broadcast stops by itself.
#include "AudioTestRig.h"
#include "CoreFixture.h"

#include "app/EncodingRun.h"
#include "tuner/Tuner.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

TEST(ListenToTheRadio, Fm1FromTheControlPageThenTheBroadcastStopsByItself)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();

    CoreFixture fixture;
    fixture.store().WriteSetting("Device", "Audio", "Default_Audio_Device");
    ASSERT_EQ(fixture.start(), std::nullopt);
    // The automatic stop polls every 5 s and waits 30 s; shortened to 0.5 s and 3 s.
    fixture.core->encodingRun().SetTimerIntervals(500, 3000);

    const QByteArray page = fixture.get("/default.asp?F1=FM1");
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200 OK")) << page.left(200).constData();

    // The receiver got the FM1 report (83.6 MHz on the radio SHARK), then the on-air lamp.
    ASSERT_TRUE(fixture.settleReceiver());
    ASSERT_FALSE(fixture.reports().isEmpty());
    EXPECT_EQ(fixture.reports().front(), hex("00 C0 02 1D 78 00 00"));
    EXPECT_EQ(fixture.core->tuner().CurrentPresetIndex(), 8);
    ASSERT_TRUE(fixture.core->encodingRun().IsEncoding());
    EXPECT_TRUE(fixture.core->status().encoding);

    // The stream address the page advertises plays the tone.
    const auto match = QRegularExpression("FileName' VALUE='([^']+)'").match(QString::fromLatin1(page));
    ASSERT_TRUE(match.hasMatch());
    const QString stream = match.captured(1);
    EXPECT_EQ(stream, QStringLiteral("http://127.0.0.1:%1/default.asf").arg(fixture.streamingPort));
    const ToolResult decoded = runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", stream, "-t", "3",
                                                  "-af", "volumedetect", "-f", "null", "-"});
    ASSERT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err.right(500).toStdString();
    EXPECT_GT(meanVolume(decoded.err), -45.0) << "the stream is silent";

    // Nobody listens any more: the encoder stops on its own and frees its port.
    EXPECT_TRUE(waitUntil([&] { return !fixture.core->encodingRun().IsEncoding(); }, 30000));
    EXPECT_FALSE(fixture.core->status().encoding);
    EXPECT_EQ(fixture.core->status().connections, 0);
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::Any, fixture.streamingPort));
}

} // namespace
