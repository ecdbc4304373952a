// The listening page and its stream as a browser gets them from the running program:
// loading the page only reads, its preset buttons only tune, and a stream that cannot
// play says why.
#include "CoreFixture.h"

#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "base/ShiftJis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Splits at the first blank line that ends the headers; the +4 skips that CR LF CR LF itself.
QByteArray bodyOf(const QByteArray &response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// Each test starts with FM2 as the current station and presets for FM1 and FM2, so a page or
// button that changes the station shows up as a changed key or a tuning report.
class ListenPageRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before the test body, so these settings are in place before fixture.start()
        // builds the core.
        SettingsStore store = fixture.store();
        store.WriteSetting("Station", "Current", "FM2");
        store.WriteSetting("Preset", "FM1", "83.6");
        store.WriteSetting("Preset", "FM2", "84.7");
        store.WriteSetting("Device", "Audio", "Default_Audio_Device");
        // A started broadcast stays in its start while the test looks, so that none
        // goes unseen; each start is counted.
        fixture.openCapture = [this](const CaptureInput &, int, int, const std::atomic<bool> &stop)
            -> std::unique_ptr<CaptureDevice> {
            ++opens;
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Throwing once stopped means no device is ever handed back, so a broadcast that was
            // started is seen only through the count in opens.
            throw CaptureError("stopped");
        };
    }

    QString settingIni() const { return fixture.home.filePath("setting.ini"); }

    // Declared before fixture, so it is destroyed after it; the capture hook, which holds this,
    // can still count while the fixture shuts down.
    std::atomic<int> opens = 0;
    CoreFixture fixture;
};

TEST_F(ListenPageRequest, LoadsOnlyReadWhileTheBroadcastIsStopped)
{
    ASSERT_EQ(fixture.start(), std::nullopt);
    // A snapshot of setting.ini, compared at the end to show that loading the page wrote nothing.
    const QByteArray settingsBefore = readFile(settingIni());
    const EncodingRun &run = fixture.core->encodingRun();
    // A first visit, the page's own refresh, a reload with a query.
    for (const char *path : {"/listen.html", "/listen.html", "/listen.html?F1=FM1"}) {
        SCOPED_TRACE(path);
        const QByteArray response = fixture.get(QString::fromLatin1(path));
        ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
        EXPECT_TRUE(response.contains("<div class='key'>FM2</div>"));
        // The page is sent in Shift_JIS, so the expected text is converted before it is searched
        // for.
        EXPECT_TRUE(response.contains(toShiftJis(QStringLiteral("エンコーダ: 待機中"))));
        EXPECT_FALSE(run.IsEncoding());
        EXPECT_TRUE(run.Command2Enabled());
        EXPECT_FALSE(run.timClientCount().isActive());
    }
    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_TRUE(fixture.reports().isEmpty());
    EXPECT_EQ(readFile(settingIni()), settingsBefore);
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(fixture.ui.messages.empty());
}

TEST_F(ListenPageRequest, PresetButtonTunesAndStartsNothing)
{
    struct Case
    {
        QByteArray form;
        QString current;   // Station/Current afterwards
        QByteArray report; // empty: nothing tuned
    };
    // Only a button whose value names its own key tunes. For example, F1=FM1 makes FM1 current and
    // records one frame, while F2=FM1, an empty form or X=1 leave FM2 current and record nothing.
    const Case cases[] = {
        {"F1=FM1", "FM1", hex("00 C0 02 1D 78 00 00")}, // 83.6 MHz
        {"F2=FM2", "FM2", hex("00 C0 02 1D D0 00 00")}, // 84.7 MHz
        {"F2=FM1", "FM2", {}}, // a value that is not its own key
        {"", "FM2", {}},
        {"X=1", "FM2", {}},
    };
    ASSERT_EQ(fixture.start(), std::nullopt);
    const EncodingRun &run = fixture.core->encodingRun();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form.constData());
        // Reset for every case; otherwise the FM1 case would carry over into the ones that expect
        // FM2.
        fixture.store().WriteSetting("Station", "Current", "FM2");
        // Only the reports that this post adds are compared, taken with mid(before).
        const qsizetype before = fixture.reports().size();
        const QByteArray response = fixture.post(QStringLiteral("/listen.html"), c.form);
        ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.left(200).constData();
        EXPECT_TRUE(bodyOf(response).contains("<div class='key'>" + c.current.toLatin1() + "</div>"));
        // The current station's preset button is the one marked on.
        EXPECT_TRUE(bodyOf(response).contains("data-k='" + c.current.toLatin1() + "' class='on'"));
        ASSERT_TRUE(fixture.settleReceiver());
        const QList<QByteArray> sent = fixture.reports().mid(before);
        EXPECT_EQ(sent, c.report.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.report});
        EXPECT_EQ(fixture.store().ReadSetting("Station", "Current"), c.current);
        EXPECT_FALSE(run.IsEncoding());
        EXPECT_FALSE(run.timClientCount().isActive());
    }
    EXPECT_EQ(opens, 0);
}

// What a listener is told when the capture device is missing or does not open: the
// reason in plain text, the same reason on the listening page, and one log line.
TEST(ListenStreamRequest, StreamThatCannotPlaySaysWhy)
{
    struct Case
    {
        const char *device;
        bool openFails;
        QString reason;
    };
    // A device name that is not present, and a present device whose opening throws.
    const Case cases[] = {
        {"no-such-device", false, QStringLiteral("デバイスがありません。")},
        {"Default_Audio_Device", true, QStringLiteral("デバイスを開けません。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        CoreFixture fixture;
        fixture.store().WriteSetting("Device", "Audio", c.device);
        // The hook throws at once, the way a device that cannot be opened fails.
        if (c.openFails)
            fixture.openCapture = [](const CaptureInput &, int, int, const std::atomic<bool> &)
                -> std::unique_ptr<CaptureDevice> { throw CaptureError("pulse default: Input/output error"); };
        ASSERT_EQ(fixture.start(), std::nullopt);
        LogCapture log("encoder");

        const QByteArray response = fixture.get(QStringLiteral("/listen.mp3"));

        ASSERT_TRUE(response.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << response.left(300).constData();
        EXPECT_TRUE(response.contains("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
        const QByteArray text = c.reason.toUtf8();
        EXPECT_EQ(bodyOf(response), text + "\r\n");
        // The length is the UTF-8 reason plus 2 for the CR LF. For example, the 11 characters of
        // the first reason take 3 bytes each, so 33 + 2 = 35.
        EXPECT_TRUE(response.contains("\r\nContent-Length: " + QByteArray::number(text.size() + 2) + "\r\n"));
        EXPECT_EQ(log.count(QStringLiteral("is refused")), 1) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(fixture.core->encodingRun().IsEncoding());

        const QByteArray page = bodyOf(fixture.get(QStringLiteral("/listen.html")));
        // The listening page repeats the same reason, in Shift_JIS like the rest of the page.
        EXPECT_TRUE(page.contains("<div id='why'>" + toShiftJis(c.reason) + "</div>"))
            << page.constData();
    }
}

// A listener that comes while the device opens is told nothing until it is open, then
// gets its stream; one that leaves meanwhile is no longer counted.
TEST(ListenStreamRequest, ListenerWaitsForTheDeviceThenPlays)
{
    CoreFixture fixture;
    fixture.store().WriteSetting("Device", "Audio", "Default_Audio_Device");
    // Atomics, because the hook runs away from the test's thread while the test reads and sets
    // these.
    std::atomic<int> opens = 0;
    std::atomic<bool> release = false;
    fixture.openCapture = [&](const CaptureInput &, int sampleRate, int channels, const std::atomic<bool> &stop)
        -> std::unique_ptr<CaptureDevice> {
        ++opens;
        // Holds the open until the test releases it, or until a stop ends the start.
        while (!release && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stop)
            throw CaptureError("stopped");
        // The real opener is given a generated 1 kHz tone, paced in real time, so a stream that
        // actually plays comes back.
        const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100,arealtime"};
        return OpenCaptureDevice(tone, sampleRate, channels, stop);
    };
    ASSERT_EQ(fixture.start(), std::nullopt);
    EncodingRun &run = fixture.core->encodingRun();
    const QByteArray request = "GET /listen.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("radio", "secret")
                               + "\r\n\r\n";
    auto staying = connectTo(fixture.webPort);
    staying->write(request);
    // The second listener connects only once the first has started the open, so it arrives while
    // the device is still opening.
    ASSERT_TRUE(waitUntil([&] { return opens == 1; }));
    auto leaving = connectTo(fixture.webPort);
    leaving->write(request);
    // Both listeners are counted even though the device has not opened yet.
    ASSERT_TRUE(waitUntil([&] { return run.ClientsCount() == 2; }));

    leaving->abort();
    ASSERT_TRUE(waitUntil([&] { return run.ClientsCount() == 1; }));
    QByteArray received = staying->readAll();
    // Not even headers may come before the device is open.
    EXPECT_TRUE(received.isEmpty()) << "answered before the device opened: " << received.left(100).constData();

    release = true;
    ASSERT_TRUE(waitUntil([&] {
        received += staying->readAll();
        // More than 4000 bytes means the headers and some MP3 data have both arrived.
        return received.size() > 4000;
    }, 10000)) << received.left(100).constData();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n")) << received.left(100).constData();
    EXPECT_EQ(run.ClientsCount(), 1);
    // Both listeners were served by the one open.
    EXPECT_EQ(opens, 1);
}

} // namespace
