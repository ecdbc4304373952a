// A timer recording in real time: a one-time reservation for the next minute booked
// through the reservation page,
// the receiver tuned to its preset, a file of the tone as long as the reservation,
// its record, and the reservation gone afterwards.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "RunningClock.h"

#include "app/RecordingScheduler.h"
#include "app/EncodingRun.h"
#include "recording/ReservationFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <optional>

using namespace korvanet;
using namespace korvanet::test;

namespace {

TEST(TimerRecording, OneMinuteOfToneFromAReservation)
{
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();

    CoreFixture fixture;
    fixture.store().WriteSetting("Device", "Audio", "Default_Audio_Device");
    const QDir recordings(fixture.home.filePath("rec"));
    ASSERT_TRUE(recordings.mkpath(QStringLiteral(".")));
    ASSERT_EQ(fixture.start(), std::nullopt);

    // The program's clock runs from five seconds before a minute, time enough to book it.
    const QDateTime wall = QDateTime::currentDateTime();
    const QDateTime from = QDateTime(wall.date(), QTime(wall.time().hour(), wall.time().minute())).addSecs(60);
    const RunningClock clock(fixture.clock, from.addSecs(-5));
    const QDateTime to = from.addSecs(60);

    // FM1 (page code V9) from that minute on, for one minute.
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Booked the way a browser books it: the reservation page's form over a real socket.
    const QString form = QStringLiteral("R1=Single&Year=%1&Month=%2&Date=%3&Hour=%4&Min=%5&HourE=%6&MinE=%7&R2=V9")
                             .arg(QString::number(from.date().year()), two(from.date().month()),
                                  two(from.date().day()), two(from.time().hour()), two(from.time().minute()),
                                  two(to.time().hour()), two(to.time().minute()));
    // "追加" in Shift_JIS, percent-encoded as a browser sends it.
    const QByteArray answer =
        fixture.post(QStringLiteral("/reserves.asp"), form.toLatin1() + "&T1=Test%20tone&B1=%92%C7%89%C1");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(200).constData();
    ASSERT_EQ(fixture.core->reservations().DayLines().size(), 1);

    // The audio a file can hold runs from the device's opening to the stop; on a busy
    // machine the opening takes part of the minute, so the file is held against these
    // two moments, not against the wall clock's minute.
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<qint64> openedMs;
    std::optional<qint64> stoppedMs;
    EncodingRun &run = fixture.core->encodingRun();
    QObject::connect(&run, &EncodingRun::startFinished, &run, [&](bool ok) {
        if (ok && !openedMs)
            openedMs = elapsed.elapsed();
    });
    QObject::connect(&run, &EncodingRun::encodingStateChanged, &run, [&](bool onAir) {
        if (!onAir && openedMs && !stoppedMs)
            stoppedMs = elapsed.elapsed();
    });

    RecordingScheduler &scheduler = fixture.core->scheduler();
    ASSERT_TRUE(waitUntil([&] { return scheduler.IsRecording(); }, 30000)) << "the recording did not start";
    EXPECT_GE(fixture.clock.now(), from);
    EXPECT_TRUE(fixture.core->status().recording);
    ASSERT_TRUE(waitUntil([&] { return !scheduler.IsRecording(); }, 80000)) << "the recording did not stop";
    EXPECT_GE(fixture.clock.now(), to);

    // Tuned twice to FM1 (83.6 MHz on the radio SHARK).
    EXPECT_GE(fixture.reports().count(hex("00 C0 02 1D 78 00 00")), 2);

    const QStringList files = recordings.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString name = files.front();
    EXPECT_EQ(name, from.toString(QStringLiteral("yyyy-MM-dd_hh'h'mm'm'__")) + QStringLiteral("FM1.wma"));
    const QString path = recordings.filePath(name);

    const ToolResult probe = runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", path});
    ASSERT_TRUE(probe.finished);
    ASSERT_TRUE(openedMs && stoppedMs) << "the device's opening or the stop was not seen";
    const double onAir = double(*stoppedMs - *openedMs) / 1000.0;
    // Started on the minute and stopped at its end: the device had most of the minute.
    EXPECT_GT(onAir, 45.0) << "the run was on air for " << onAir << " s only";
    EXPECT_LE(onAir, 63.0) << "the run was on air for " << onAir << " s";
    // The file holds what the device gave while the run was on air, give or take a
    // packet at either end.
    EXPECT_NEAR(probe.out.trimmed().toDouble(), onAir, 1.0) << probe.out.toStdString() << probe.err.toStdString();
    const ToolResult decoded =
        runTool("ffmpeg", {"-nostdin", "-hide_banner", "-i", path, "-af", "volumedetect", "-f", "null", "-"});
    ASSERT_TRUE(decoded.finished);
    EXPECT_GT(meanVolume(decoded.err), -45.0) << "the recording is silent";

    SettingsStore store = fixture.store();
    EXPECT_EQ(store.RecordedSections(), QStringList{name});
    EXPECT_EQ(store.ReadRecorded(name, "Start"), from.toString(QStringLiteral("yyyy/MM/dd hh:mm")));
    EXPECT_EQ(store.ReadRecorded(name, "Station"), QStringLiteral("FM1"));
    EXPECT_EQ(store.ReadRecorded(name, "Title"), QStringLiteral("Test tone"));

    EXPECT_TRUE(fixture.core->reservations().DayLines().isEmpty());
    EXPECT_FALSE(fixture.core->encodingRun().IsEncoding());
    EXPECT_FALSE(fixture.core->status().encoding);
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::Any, fixture.streamingPort)) << "the encoder still holds its port";
}

} // namespace
