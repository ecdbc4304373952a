// The receiver pulled out and plugged back in while the program broadcasts.
#include "CoreFixture.h"
#include "TestSupport.h"

#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "tuner/ReceiverWorker.h"
#include "tuner/Tuner.h"

#include <QDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

std::unique_ptr<CaptureDevice> openTone(const CaptureInput &, int sampleRate, int channels,
                                        const std::atomic<bool> &stop)
{
    const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100,arealtime"};
    return OpenCaptureDevice(tone, sampleRate, channels, stop);
}

const QByteArray TunedToAM1 = hex("00 C0 12 04 14 00 00");
const QByteArray TunedToFM1 = hex("00 C0 02 1D 78 00 00");

bool answersOk(const QByteArray &response)
{
    return response.startsWith("HTTP/1.1 200 ");
}

TEST(ReceiverUnplugged, BroadcastAndPagesGoOnAndTheNextTuneFindsItAgain)
{
    // A session leader would take the terminal as its own and get its hang-up.
    if (::getsid(0) == ::getpid())
        GTEST_SKIP() << "the test process leads its session";
    CoreFixture f;
    f.openCapture = openTone;
    f.store().WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
    PluggableHidrawNode receiver(f.tree, f.hidRoot.path(), 0, SharkIds, SharkDescriptor);
    ASSERT_EQ(f.start(), std::nullopt);

    EncodingRun &run = f.core->encodingRun();
    bool started = false;
    QObject::connect(&run, &EncodingRun::startFinished, [&](bool ok) { started = ok; });
    run.Command2_Click();
    ASSERT_TRUE(waitUntil([&] { return started; }, 15000));
    ASSERT_TRUE(answersOk(f.get(QStringLiteral("/default.asp?A1=AM1"))));
    ASSERT_TRUE(f.settleReceiver());
    // A terminal hands on what was written a moment later.
    ASSERT_TRUE(waitUntil([&] { return receiver.written().contains(TunedToAM1); }))
        << receiver.written().toHex(' ').constData();

    LogCapture tunerLog("tuner");
    receiver.unplug();
    // A tune while it is out is lost; the page still answers.
    EXPECT_TRUE(answersOk(f.get(QStringLiteral("/default.asp?F1=FM1"))));
    ASSERT_TRUE(f.settleReceiver());
    EXPECT_EQ(tunerLog.lines().filter(QStringLiteral("failed")).size(), 1) << tunerLog.lines().join('\n').toStdString();
    EXPECT_TRUE(run.IsEncoding());
    EXPECT_TRUE(f.core->status().encoding);

    ASSERT_TRUE(receiver.plugIn());
    // The search is not repeated more often than its pause allows.
    waitUntil([] { return false; }, int(ReceiverWorker::SearchPause.count()) + 100);
    EXPECT_TRUE(answersOk(f.get(QStringLiteral("/default.asp?F1=FM1"))));
    ASSERT_TRUE(f.settleReceiver());
    EXPECT_TRUE(waitUntil([&] { return receiver.written().contains(TunedToFM1); }))
        << receiver.written().toHex(' ').constData();
    EXPECT_TRUE(f.core->tuner().device().DeviceFound());
    EXPECT_TRUE(run.IsEncoding()) << "the broadcast went on";
    EXPECT_EQ(f.ui.texts(), QStringList());
}

} // namespace
