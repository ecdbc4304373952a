// An MP3-quality recording of a tone, stopped: the program hands it to Mp3Forge,
// which leaves a tagged MP3 of the same length in its place.
#include "AudioTestRig.h"
#include "CoreFixture.h"

#include "app/RecordingScheduler.h"
#include "app/EncodingRun.h"
#include "encoder/QualityProfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

QString probe(const QString &what, const QString &path)
{
    return runTool("ffprobe", {"-v", "error", "-show_entries", what, "-of", "default=nw=1:nk=1", path}).out.trimmed();
}

// Records about `seconds` by the player's record and stop buttons; the time it ran.
double record(CoreFixture &fixture, int seconds)
{
    RecordingScheduler &scheduler = fixture.core->scheduler();
    // Stays empty until EncodingRun reports, then holds the outcome, so "not reported yet" is kept
    // apart from "failed to start".
    std::optional<bool> started;
    // The connection is made before ManualRecording so that a startFinished emitted during that
    // call is still caught.
    const QMetaObject::Connection watch = QObject::connect(
        &fixture.core->encodingRun(), &EncodingRun::startFinished, [&started](bool ok) { started = ok; });
    scheduler.ManualRecording();
    // Waits up to 15 s; the && short-circuits, so *started is read only once it has a value.
    const bool outcome = waitUntil([&] { return started.has_value(); }, 15000) && *started;
    // The lambda holds `started` by reference, and that local is gone once this function returns,
    // so the connection must not outlive it.
    QObject::disconnect(watch);
    // Zero means the recording never started; callers assert a positive time.
    if (!outcome)
        return 0;
    // Timing starts only after the start is confirmed, so the result covers the recording actually
    // running, not its start-up.
    QElapsedTimer ran;
    ran.start();
    // The condition never holds, so this waits the full `seconds`.
    waitUntil([] { return false; }, seconds * 1000);
    scheduler.ManualRecordingStop();
    // Read after the stop call returns, in seconds; for example 6012 ms gives 6.012.
    return ran.elapsed() / 1000.0;
}

TEST(Mp3Recording, AStoppedMp3RecordingIsConverted)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    CoreFixture fixture;
    SettingsStore store = fixture.store();
    store.WriteSetting("Device", "Audio", "Default_Audio_Device");
    store.WriteSetting("Audio", "Quality", "MP3 128Kbps (44,100Hz Stereo)");
    // Together with Station-9's name, this produces the artist tag "FM1(Jazz)" checked below.
    store.WriteSetting("Station", "Current", "FM1");
    store.WriteSetting("Station-9", "Name", "Jazz");
    // MP3 qualities exist only as the shipped profile files.
    CopyProfileFiles(QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles"), EncoderProfileFolder(store));
    const QDir recordings(fixture.home.filePath("rec"));
    // The recordings folder must exist before the program starts.
    ASSERT_TRUE(recordings.mkpath(QStringLiteral(".")));
    // start() returns no error on success.
    ASSERT_EQ(fixture.start(), std::nullopt);
    // Set before recording, so the converted MP3 gets this title tag.
    fixture.core->encodingRun().setRecordingTitle(QStringLiteral("Test tone"));

    const double seconds = record(fixture, 6);
    ASSERT_GT(seconds, 0) << "the recording did not start";
    const QString recording = fixture.core->encodingRun().RecordingPath();
    // An MP3-quality recording is first written under a trailing ".wma"; removing the last 4
    // characters gives the MP3's name, for example "a.mp3.wma" becomes "a.mp3".
    ASSERT_TRUE(recording.endsWith(".mp3.wma")) << recording.toStdString();
    // Convert/File names the recording that is waiting for the converter.
    EXPECT_EQ(store.ReadSetting("Convert", "File"), recording);
    const QString mp3 = recording.chopped(4);
    // Passes only when the MP3 exists and the source is gone, within 30 s; on failure it prints
    // the folder, hidden files included, and the converter's log.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mp3) && !QFileInfo::exists(recording); }, 30000))
        << recordings.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString() << "\n"
        << readFile(fixture.home.filePath("Mp3Forge.log")).toStdString();

    EXPECT_EQ(probe("format=format_name", mp3), "mp3");
    EXPECT_EQ(probe("stream=codec_name", mp3), "mp3");
    // The length must stay within 1.5 s of the measured running time.
    EXPECT_NEAR(probe("format=duration", mp3).toDouble(), seconds, 1.5);
    EXPECT_EQ(probe("format_tags=title", mp3), "Test tone");
    EXPECT_EQ(probe("format_tags=artist", mp3), "FM1(Jazz)");
    const ToolResult decoded =
        runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", mp3, "-af", "volumedetect", "-f", "null", "-"});
    EXPECT_GT(meanVolume(decoded.err), -45.0) << "the MP3 is silent";
    EXPECT_EQ(QDir(fixture.home.path()).entryList({"Mp3Forge.log"}).size(), 1) << "the converter ran elsewhere";

    // A Windows Media recording afterwards starts no converter.
    const QByteArray log = readFile(fixture.home.filePath("Mp3Forge.log"));
    // The quality is changed in the live store, so the next recording uses it.
    store.WriteSetting("Audio", "Quality", "Windows Media Audio 9 (64kbps)");
    ASSERT_GT(record(fixture, 2), 0);
    const QString wma = fixture.core->encodingRun().RecordingPath();
    EXPECT_TRUE(wma.endsWith("__FM1.wma")) << wma.toStdString();
    // Gives a converter that might start late 2 s to show itself.
    waitUntil([] { return false; }, 2000);
    // Convert/File still names the MP3 recording, not the WMA one.
    EXPECT_EQ(store.ReadSetting("Convert", "File"), recording);
    EXPECT_EQ(readFile(fixture.home.filePath("Mp3Forge.log")), log);
    EXPECT_TRUE(QFileInfo::exists(wma));
}

// A recording stopped by the program's end whose conversion did not happen (the
// converter ended with the program or the machine; here: none to be found) is
// converted when the program runs again.
TEST(Mp3Recording, ARecordingCutOffByTheProgramsEndIsConvertedAtTheNextStart)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    CoreFixture fixture;
    QTemporaryDir noConverter;
    // Points the program at an empty folder, so it finds no converter next to itself.
    fixture.executableFolder = noConverter.path();
    SettingsStore store = fixture.store();
    store.WriteSetting("Device", "Audio", "Default_Audio_Device");
    store.WriteSetting("Audio", "Quality", "MP3 128Kbps (44,100Hz Stereo)");
    store.WriteSetting("Station", "Current", "FM1");
    store.WriteSetting("Station-9", "Name", "Jazz");
    CopyProfileFiles(QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles"), EncoderProfileFolder(store));
    const QDir recordings(fixture.home.filePath("rec"));
    ASSERT_TRUE(recordings.mkpath(QStringLiteral(".")));
    // A converter on PATH could still be found, which would make the expected unconverted file
    // impossible.
    if (!QStandardPaths::findExecutable(QStringLiteral("Mp3Forge")).isEmpty())
        GTEST_SKIP() << "a converter is installed on PATH";
    ASSERT_EQ(fixture.start(), std::nullopt);
    fixture.core->encodingRun().setRecordingTitle(QStringLiteral("Cut off"));

    std::optional<bool> started;
    QObject::connect(&fixture.core->encodingRun(), &EncodingRun::startFinished, [&started](bool ok) { started = ok; });
    fixture.core->scheduler().ManualRecording();
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }, 15000) && *started) << "the recording did not start";
    // Three seconds of recording; the MP3's length is later checked against 3.0.
    waitUntil([] { return false; }, 3000);
    const QString recording = fixture.core->encodingRun().RecordingPath();
    ASSERT_TRUE(recording.endsWith(".mp3.wma")) << recording.toStdString();
    // Shutting down while the recording runs ends it the way the program's exit would; the
    // unconverted source must survive.
    fixture.core->shutdown();
    fixture.core.reset();
    ASSERT_TRUE(QFileInfo::exists(recording)) << "converted although no converter was there";
    const QString mp3 = recording.chopped(4);
    ASSERT_FALSE(QFileInfo::exists(mp3));

    // On the next start the converter is found in the build folder, so the pending recording gets
    // converted.
    fixture.executableFolder = buildDir();
    ASSERT_EQ(fixture.start(), std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mp3) && !QFileInfo::exists(recording); }, 30000))
        << recordings.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString() << "\n"
        << readFile(fixture.home.filePath("Mp3Forge.log")).toStdString();
    EXPECT_EQ(probe("format=format_name", mp3), "mp3");
    EXPECT_EQ(probe("format_tags=title", mp3), "Cut off");
    EXPECT_EQ(probe("format_tags=artist", mp3), "FM1(Jazz)");
    EXPECT_NEAR(probe("format=duration", mp3).toDouble(), 3.0, 1.5);
}

} // namespace
