// The listen page in a real browser: headless Chromium, driven through ChromeDriver,
// plays the live MP3 stream with the page's credentials, and a preset button tunes
// the receiver while the sound goes on.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "WebDriver.h"

#include "encoder/AudioDeviceList.h"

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

TEST(ListenPageInChromium, PlaysTheToneAndTunesWithoutStopping)
{
    if (!QFile::exists(ChromiumPath) || !QFile::exists(DriverPath))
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
    browser.open(QStringLiteral("http://radio:secret@127.0.0.1:%1/listen.html").arg(fixture.webPort));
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

} // namespace
