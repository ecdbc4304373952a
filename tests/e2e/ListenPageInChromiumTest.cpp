// The listen page in a real browser: headless Chromium, driven through ChromeDriver,
// plays the live MP3 stream with the page's credentials, a preset button tunes the
// receiver while the sound goes on, an open tab tunes nothing by itself, and a stream
// that cannot play says why.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "WebDriver.h"

#include "encoder/AudioDeviceList.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

struct AudioState
{
    double currentTime = 0;
    bool paused = true;
    int error = 0; // MediaError.code, 0 for none
};

AudioState audioState(WebDriver &browser)
{
    const QJsonObject o = browser
                              .script(QStringLiteral("var a=document.getElementById('audio');"
                                                     "return {t:a.currentTime,p:a.paused,e:a.error?a.error.code:0};"))
                              .toObject();
    return {o.value(QStringLiteral("t")).toDouble(), o.value(QStringLiteral("p")).toBool(true),
            o.value(QStringLiteral("e")).toInt()};
}

bool chromiumMissing()
{
    return !QFile::exists(ChromiumPath) || !QFile::exists(DriverPath);
}

QString listenUrl(const CoreFixture &fixture)
{
    return QStringLiteral("http://radio:secret@127.0.0.1:%1/listen.html").arg(fixture.webPort);
}

TEST(ListenPageInChromium, PlaysTheToneAndTunesWithoutStopping)
{
    if (chromiumMissing())
        GTEST_SKIP() << "Chromium and ChromeDriver are not installed (scripts/setup browser)";
    PulseWithTone pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    CoreFixture fixture;
    SettingsStore store = fixture.store();
    store.WriteSetting("Device", "Audio", DefaultAudioDeviceName);
    store.WriteSetting("Preset", "FM1", "83.6");
    store.WriteSetting("Preset", "FM2", "84.7");
    ASSERT_EQ(fixture.start(), std::nullopt);

    WebDriver browser;
    ASSERT_TRUE(browser.startBrowser()) << browser.lastError().toStdString();
    browser.open(listenUrl(fixture));
    const QString play = browser.find(QStringLiteral("#play"));
    ASSERT_FALSE(play.isEmpty()) << browser.lastError().toStdString();
    browser.click(play);

    AudioState state;
    const bool played = waitUntil([&] {
        state = audioState(browser);
        return state.currentTime > 5 || state.error != 0;
    }, 30000);
    ASSERT_TRUE(played) << "currentTime " << state.currentTime << ", paused " << state.paused;
    EXPECT_EQ(state.error, 0) << "the audio element reported a media error";

    const qsizetype reportsBefore = fixture.reports().size();
    const QString fm2 = browser.find(QStringLiteral("button[data-k='FM2']"));
    ASSERT_FALSE(fm2.isEmpty()) << browser.lastError().toStdString();
    browser.click(fm2);
    ASSERT_TRUE(waitUntil([&] { return fixture.reports().size() > reportsBefore; }, 10000))
        << "the button did not reach the receiver";
    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_TRUE(fixture.reports().mid(reportsBefore).contains(hex("00 C0 02 1D D0 00 00"))) // FM2 84.7
        << "the receiver was not tuned to FM2";

    const double tunedAt = audioState(browser).currentTime;
    ASSERT_TRUE(waitUntil([&] {
        state = audioState(browser);
        return state.currentTime > tunedAt + 2 || state.error != 0 || state.paused;
    }, 15000));
    EXPECT_FALSE(state.paused) << "tuning stopped the sound";
    EXPECT_EQ(state.error, 0);
    EXPECT_GT(state.currentTime, tunedAt + 2);
    // The page shows the new station without a reload.
    EXPECT_TRUE(waitUntil([&] {
        return browser.script(QStringLiteral("var b=document.querySelector(\"button[data-k='FM2']\");"
                                             "return b!==null&&b.classList.contains('on');"))
            .toBool();
    }, 15000));
}

// A tab left open on a phone: its refresh every 10 s reads and tunes nothing; each
// press of a preset button sends the receiver one report and starts nothing.
TEST(ListenPageInChromium, OpenTabTunesOnlyWhenAButtonIsPressed)
{
    if (chromiumMissing())
        GTEST_SKIP() << "Chromium and ChromeDriver are not installed (scripts/setup browser)";
    CoreFixture fixture;
    SettingsStore store = fixture.store();
    store.WriteSetting("Device", "Audio", "no-such-device");
    store.WriteSetting("Station", "Current", "FM1");
    store.WriteSetting("Preset", "FM2", "84.7");
    ASSERT_EQ(fixture.start(), std::nullopt);
    const EncodingRun &run = fixture.core->encodingRun();

    WebDriver browser;
    ASSERT_TRUE(browser.startBrowser()) << browser.lastError().toStdString();
    QElapsedTimer open;
    open.start();
    browser.open(listenUrl(fixture));
    const auto idleUntil = [&](int ms) { waitUntil([] { return false; }, int(std::max<qint64>(0, ms - open.elapsed()))); };
    const auto press = [&](const char *key) {
        const QString button = browser.find(QStringLiteral("button[data-k='%1']").arg(QLatin1String(key)));
        ASSERT_FALSE(button.isEmpty()) << browser.lastError().toStdString();
        const qsizetype before = fixture.reports().size();
        browser.click(button);
        ASSERT_TRUE(waitUntil([&] { return fixture.reports().size() > before; }, 10000))
            << key << " did not reach the receiver";
    };

    idleUntil(5000);
    press("FM2");
    idleUntil(15000);
    press("AM3");
    // Shown by the next refresh, which must not tune either.
    store.WriteSetting("Station-1", "Name", "Refreshed");
    idleUntil(35000);

    ASSERT_TRUE(fixture.settleReceiver());
    EXPECT_EQ(fixture.reports(), QList<QByteArray>({hex("00 C0 02 1D D0 00 00"),   // FM2 84.7 MHz
                                                    hex("00 C0 12 05 7C 00 00")})); // AM3 954 kHz
    EXPECT_EQ(store.ReadSetting("Station", "Current"), "AM3");
    EXPECT_FALSE(run.IsEncoding());
    EXPECT_FALSE(run.timClientCount().isActive());
    EXPECT_TRUE(fixture.ui.messages.empty()) << "a broadcast was started";
    EXPECT_TRUE(browser.script(QStringLiteral("return document.getElementById('bands').textContent.indexOf('Refreshed')>=0"
                                              "&&document.querySelector(\"button[data-k='AM3']\").classList.contains('on');"))
                    .toBool())
        << "the page did not refresh";
}

// With a capture device that does not open, pressing play shows the reason rather
// than a player that never starts.
TEST(ListenPageInChromium, ShowsWhyTheStreamCannotPlay)
{
    if (chromiumMissing())
        GTEST_SKIP() << "Chromium and ChromeDriver are not installed (scripts/setup browser)";
    CoreFixture fixture;
    fixture.store().WriteSetting("Device", "Audio", DefaultAudioDeviceName);
    fixture.openCapture = [](const CaptureInput &, int, int, const std::atomic<bool> &) -> std::unique_ptr<CaptureDevice> {
        throw CaptureError("pulse default: Input/output error");
    };
    ASSERT_EQ(fixture.start(), std::nullopt);

    WebDriver browser;
    ASSERT_TRUE(browser.startBrowser()) << browser.lastError().toStdString();
    browser.open(listenUrl(fixture));
    const QString play = browser.find(QStringLiteral("#play"));
    ASSERT_FALSE(play.isEmpty()) << browser.lastError().toStdString();
    browser.click(play);

    QJsonObject shown;
    const bool told = waitUntil([&] {
        shown = browser
                    .script(QStringLiteral("var w=document.getElementById('why');"
                                           "return {why:w?w.textContent:'',paused:document.getElementById('audio').paused,"
                                           "play:document.getElementById('play').textContent};"))
                    .toObject();
        return !shown.value(QStringLiteral("why")).toString().isEmpty();
    }, 20000);
    ASSERT_TRUE(told) << "the page shows no reason";
    EXPECT_EQ(shown.value(QStringLiteral("why")).toString(), QStringLiteral("デバイスを開けません。"));
    EXPECT_TRUE(shown.value(QStringLiteral("paused")).toBool());
    EXPECT_EQ(shown.value(QStringLiteral("play")).toString(), QStringLiteral("再生"));
}

} // namespace
