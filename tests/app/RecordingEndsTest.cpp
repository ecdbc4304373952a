// A recording that ends other than at its end minute: the capture device gives no
// more audio, or the program is asked to end by SIGTERM. What was recorded stays a
// playable file with its record.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "TestSupport.h"

#include "app/RecordingScheduler.h"
#include "app/UnixSignals.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "recording/ReservationFiles.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// A tone at the pace of a real device that stops after a few seconds, as a sound
// card pulled out or a sound server's source unloaded.
std::unique_ptr<CaptureDevice> openVanishingTone(const CaptureInput &, int sampleRate, int channels,
                                                 const std::atomic<bool> &stop)
{
    const CaptureInput tone{QStringLiteral("tone"), "lavfi",
                            "sine=frequency=1000:sample_rate=44100:duration=3,arealtime"};
    return OpenCaptureDevice(tone, sampleRate, channels, stop);
}

// A tone as fast as the encoder takes it: seconds of audio reach the file at once.
std::unique_ptr<CaptureDevice> openFastTone(const CaptureInput &, int sampleRate, int channels,
                                            const std::atomic<bool> &stop)
{
    const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100"};
    return OpenCaptureDevice(tone, sampleRate, channels, stop);
}

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

const QString RecordingName = QStringLiteral("2016-02-10_21h00m__AM1.wma");

// A core with a one-time reservation 21:00-22:00 that has started recording.
class RecordingCore
{
public:
    explicit RecordingCore(CaptureOpener opener)
    {
        f.openCapture = std::move(opener);
        f.clock.setNow(at("2016/02/10 12:00:00"));
        f.store().WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
        QDir(f.home.path()).mkpath(QStringLiteral("rec"));
        writeFile(f.home.filePath("reserve_day.dat"), "\"2016/02/10 21:00\",\"2016/02/10 22:00\",\"AM1\",\"\"\r\n");
        if (f.start() != std::nullopt)
            return;
        scheduler().timCheckReserve_Timer();
        started = tickAt(at("2016/02/10 21:00:00"));
    }

    RecordingScheduler &scheduler() { return f.core->scheduler(); }
    bool tickAt(const QDateTime &when)
    {
        f.clock.setNow(when);
        scheduler().timRec_Timer();
        return waitUntil([&] { return !scheduler().tickRunning(); }, 15000);
    }
    QString recordingPath() const { return QDir(f.home.filePath("rec")).filePath(RecordingName); }
    qint64 recordedBytes() const { return QFileInfo(recordingPath()).size(); }

    CoreFixture f;
    bool started = false;
};

// The file decodes to the end without an error and holds `atLeastSeconds` of audio.
void expectPlayable(const QString &path, double atLeastSeconds)
{
    const ToolResult probe = runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", path});
    ASSERT_TRUE(probe.finished);
    EXPECT_GE(probe.out.trimmed().toDouble(), atLeastSeconds) << probe.out.toStdString() << probe.err.toStdString();
    const ToolResult decoded = runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    ASSERT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_TRUE(decoded.err.trimmed().isEmpty()) << decoded.err.toStdString();
}

TEST(RecordingEnds, CaptureDeviceGoneKeepsTheFileAndTheProgramServing)
{
    RecordingCore core(openVanishingTone);
    ASSERT_TRUE(core.started);
    ASSERT_TRUE(core.scheduler().IsRecording());
    LogCapture encoderLog("encoder");
    EncodingRun &run = core.f.core->encodingRun();
    ASSERT_TRUE(waitUntil([&] { return !run.IsEncoding(); }, 30000)) << "the run did not end with its device";
    EXPECT_EQ(encoderLog.lines().filter(QStringLiteral("went away")).size(), 1)
        << encoderLog.lines().join('\n').toStdString();
    EXPECT_FALSE(core.f.core->status().encoding);
    EXPECT_TRUE(run.Command2Enabled()) << "the buttons are those after a stop";
    EXPECT_FALSE(run.Command3Enabled());

    expectPlayable(core.recordingPath(), 1.0);
    EXPECT_EQ(core.f.store().RecordedSections(), QStringList{RecordingName});
    EXPECT_EQ(core.f.store().ReadRecorded(RecordingName, "Start"), QStringLiteral("2016/02/10 21:00"));
    EXPECT_TRUE(core.f.get(QStringLiteral("/default.asp")).startsWith("HTTP/1.1 200 "));

    // The reservation ends at its minute as after the stop button.
    ASSERT_TRUE(core.tickAt(at("2016/02/10 22:00:00")));
    ASSERT_TRUE(core.tickAt(at("2016/02/10 22:00:01")));
    EXPECT_FALSE(core.scheduler().IsRecording());
    EXPECT_TRUE(core.f.core->reservations().DayLines().isEmpty());
    EXPECT_EQ(QDir(core.f.home.filePath("rec")).entryList(QDir::Files), QStringList{RecordingName});
    EXPECT_EQ(core.f.ui.texts(), QStringList());
}

TEST(RecordingEnds, SigtermClosesTheFileWithItsRecord)
{
    RecordingCore core(openFastTone);
    ASSERT_TRUE(core.started);
    ASSERT_TRUE(core.f.core->encodingRun().IsEncoding());
    // Some audio is in the file before the signal comes.
    ASSERT_TRUE(waitUntil([&] { return core.recordedBytes() > 64 * 1024; }, 30000));

    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, core.f.core.get(), &Core::shutdown);
    bool finished = false;
    QObject::connect(core.f.core.get(), &Core::finished, [&] { finished = true; });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 15000));

    EXPECT_FALSE(core.f.core->encodingRun().IsEncoding());
    expectPlayable(core.recordingPath(), 1.0);
    EXPECT_EQ(core.f.store().RecordedSections(), QStringList{RecordingName});
    EXPECT_TRUE(core.f.store().ReadRecorded(RecordingName, "Station").startsWith(QLatin1String("AM1")));
}

} // namespace
