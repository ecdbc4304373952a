// With a relay set, every way an encoding run ends is followed by a new run after
// the relay's restart pause: the stop button, a booked recording's end, a manual
// recording's stop, the capture device lost, and a device missing at the start.
#include "CoreFixture.h"
#include "TestSupport.h"

#include "app/RecordingScheduler.h"
#include "app/RelayController.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "recording/ReservationFiles.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

using namespace korvanet;
using namespace korvanet::test;

namespace {

enum class End { StopButton, BookedRecordingEnds, ManualRecordingStops, DeviceLost, DeviceMissingAtStart };

struct Case
{
    const char *name;
    End end;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// The pause before a restart, shortened for the test.
constexpr int RestartMs = 300;

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

// A tone at a real device's pace: endless, or gone after two seconds. Counts the opens;
// with `missingOpens` the first ones fail as with no device.
CaptureOpener toneDevice(std::shared_ptr<std::atomic<int>> opens, bool vanishesFirst, int missingOpens)
{
    return [=](const CaptureInput &, int sampleRate, int channels, const std::atomic<bool> &stop) {
        const int open = ++*opens;
        if (open <= missingOpens)
            throw CaptureError("no such device");
        const bool vanishing = vanishesFirst && open == 1;
        const CaptureInput tone{QStringLiteral("tone"), "lavfi",
                                vanishing ? "sine=frequency=1000:sample_rate=44100:duration=2,arealtime"
                                          : "sine=frequency=1000:sample_rate=44100,arealtime"};
        return OpenCaptureDevice(tone, sampleRate, channels, stop);
    };
}

class RelayRestart : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        const End end = GetParam().end;
        f.openCapture = toneDevice(opens, end == End::DeviceLost, end == End::DeviceMissingAtStart ? 2 : 0);
        f.clock.setNow(at("2016/02/10 12:00:00"));
        SettingsStore store = f.store();
        store.WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
        // Nobody serves the relay: the restarts are the run's, not the server's.
        store.WriteSetting("Relay", "URL", QStringLiteral("icecast://source:pw@127.0.0.1:%1/k.mp3").arg(unusedPort()));
        QDir(f.home.path()).mkpath(QStringLiteral("rec"));
        writeFile(f.home.filePath("reserve_day.dat"), "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\"\r\n");
        ASSERT_EQ(f.start(), std::nullopt);
        f.core->relay().setRestartInterval(RestartMs);
        QObject::connect(&run(), &EncodingRun::startFinished, [this](bool ok) { starts += ok ? 1 : 0; });
    }

    EncodingRun &run() { return f.core->encodingRun(); }
    RecordingScheduler &scheduler() { return f.core->scheduler(); }
    bool tickAt(const QDateTime &when)
    {
        f.clock.setNow(when);
        scheduler().timRec_Timer();
        return waitUntil([&] { return !scheduler().tickRunning(); }, 15000);
    }
    // A broadcast (not a recording) on air after `count` successful starts.
    bool broadcasting(int count) const
    {
        return waitUntil([&] { return starts >= count; }, 20000) && f.core->encodingRun().IsEncoding()
               && !f.core->encodingRun().isRecording();
    }

    std::shared_ptr<std::atomic<int>> opens = std::make_shared<std::atomic<int>>(0);
    CoreFixture f;
    int starts = 0;
};

TEST_P(RelayRestart, TheRunIsBackAfterItsEnd)
{
    int expectedStarts = 1; // the relay's own at the program's start
    switch (GetParam().end) {
    case End::StopButton:
        ASSERT_TRUE(broadcasting(1));
        run().Command3_Click();
        break;
    case End::BookedRecordingEnds:
        ASSERT_TRUE(broadcasting(1));
        scheduler().timCheckReserve_Timer();
        ASSERT_TRUE(tickAt(at("2016/02/10 21:00:00")));
        ASSERT_TRUE(waitUntil([&] { return starts == 2; }, 15000)) << "the recording did not start";
        ASSERT_TRUE(scheduler().IsRecording());
        ++expectedStarts;
        ASSERT_TRUE(tickAt(at("2016/02/10 22:00:00")));
        ASSERT_FALSE(scheduler().IsRecording());
        EXPECT_TRUE(f.core->reservations().DayLines().isEmpty());
        break;
    case End::ManualRecordingStops:
        ASSERT_TRUE(broadcasting(1));
        scheduler().ManualRecording();
        ASSERT_TRUE(waitUntil([&] { return starts == 2; }, 15000)) << "the recording did not start";
        ++expectedStarts;
        scheduler().ManualRecordingStop();
        break;
    case End::DeviceLost:
        ASSERT_TRUE(broadcasting(1));
        break; // the device goes by itself
    case End::DeviceMissingAtStart:
        // Two starts fail, each followed by another after the pause.
        expectedStarts = 0;
        break;
    }
    EXPECT_TRUE(waitUntil([&] { return !run().IsEncoding(); }, 15000)) << "the run did not end";
    EXPECT_TRUE(broadcasting(expectedStarts + 1)) << "the run is not back on air: " << starts << " starts, "
                                                   << opens->load() << " opens";
    EXPECT_EQ(run().EncStateText(), EncoderOnAirText);
    EXPECT_TRUE(run().runsWithoutListeners());
}

TEST(RelayRestartAtTheEnd, NoRunStartsAfterTheProgramEnds)
{
    CoreFixture f;
    f.openCapture = toneDevice(std::make_shared<std::atomic<int>>(0), false, 0);
    f.store().WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
    f.store().WriteSetting("Relay", "URL", QStringLiteral("icecast://source:pw@127.0.0.1:%1/k.mp3").arg(unusedPort()));
    ASSERT_EQ(f.start(), std::nullopt);
    f.core->relay().setRestartInterval(RestartMs);
    EncodingRun &run = f.core->encodingRun();
    ASSERT_TRUE(waitUntil([&] { return run.Command3Enabled(); }, 15000));
    f.core->shutdown();
    EXPECT_FALSE(run.IsEncoding());
    waitUntil([] { return false; }, 3 * RestartMs);
    EXPECT_FALSE(run.IsEncoding()) << "the relay started a run after the program's end";
}

INSTANTIATE_TEST_SUITE_P(RelayRestart, RelayRestart,
                         ::testing::Values(Case{"StopButton", End::StopButton},
                                           Case{"BookedRecordingEnds", End::BookedRecordingEnds},
                                           Case{"ManualRecordingStops", End::ManualRecordingStops},
                                           Case{"DeviceLost", End::DeviceLost},
                                           Case{"DeviceMissingAtStart", End::DeviceMissingAtStart}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
