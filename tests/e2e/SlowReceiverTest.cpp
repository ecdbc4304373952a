// A receiver that takes seconds over a write holds up only the receiver's thread:
// the page that tuned it has been answered, other pages answer, and the listeners
// of the stream hear no gap.
#include "AudioTestRig.h"
#include "CoreFixture.h"

#include "encoder/AudioDeviceList.h"
#include "app/EncodingRun.h"
#include "encoder/QualityProfiles.h"
#include "web/PasswordHash.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

TEST(SlowReceiver, PagesAndListenersGoOnWhileTheReceiverWrites)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();

    CoreFixture fixture;
    SlowHidrawNode receiver(fixture.hidRoot.path(), 0);
    SettingsStore store = fixture.store();
    CopyEncoderProfiles(store, QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles"));
    store.WriteSetting("Device", "Audio", DefaultAudioDeviceName);
    store.WriteSetting("Preset", "FM1", "83.6");
    store.WriteSetting("Preset", "FM2", "84.7");
    // Small packets (about 80 ms each), so a stall shows as a gap between them.
    store.WriteSetting("Audio", "Quality", "MP3 256Kbps (44,100Hz Stereo)");
    ASSERT_EQ(fixture.start(), std::nullopt);
    // The fixture's clear password is replaced by its hash; the first login derives it.
    ASSERT_TRUE(waitUntil([&] { return PasswordHash::isHash(store.ReadSetting("Auth", "Pass")); }));

    ASSERT_TRUE(fixture.get("/default.asp?F1=FM1").startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(waitUntil([&] { return fixture.core->encodingRun().IsEncoding(); }, 15000));
    // The tune, then the on-air lamp once the broadcast runs.
    ASSERT_TRUE(waitUntil([&] { return receiver.written().size() == 14; }, 15000));

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> arrivals;
    QTcpSocket listening;
    listening.connectToHost(QHostAddress::LocalHost, fixture.streamingPort);
    listening.write("GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
    QObject::connect(&listening, &QTcpSocket::readyRead, [&] {
        listening.readAll();
        arrivals.push_back(clock.elapsed());
    });
    waitUntil([] { return false; }, 1500); // past the preroll burst

    // Long enough that a loaded machine still answers both pages well inside it:
    // what counts is that they are answered while the write still hangs.
    receiver.stall(3000);
    const qint64 from = clock.elapsed();
    QElapsedTimer page;
    page.start();
    const QByteArray tuning = fixture.get("/default.asp?F2=FM2");
    EXPECT_FALSE(receiver.released()) << "the page that tuned waited for the receiver ("
                                      << page.elapsed() << " ms)";
    EXPECT_TRUE(tuning.startsWith("HTTP/1.1 200 OK")) << tuning.left(100).constData();

    page.start();
    const QByteArray other = fixture.get("/other.asp");
    EXPECT_FALSE(receiver.released()) << "a page waited for the receiver (" << page.elapsed()
                                      << " ms)";
    EXPECT_TRUE(other.startsWith("HTTP/1.1 404 ")) << other.left(100).constData();

    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_TRUE(receiver.released());
    EXPECT_EQ(receiver.written().mid(14), hex("00 C0 02 1D D0 00 00")); // FM2 84.7
    waitUntil([] { return false; }, 300);
    qint64 longestGap = 0;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        if (arrivals[i] > from)
            longestGap = std::max(longestGap, arrivals[i] - std::max(arrivals[i - 1], from));
    // Packets come about every 80 ms; a stream held up by the write would miss seconds.
    EXPECT_LE(longestGap, 1000) << "the stream stalled while the receiver wrote";
    EXPECT_GT(arrivals.size(), 10u);
}

} // namespace
