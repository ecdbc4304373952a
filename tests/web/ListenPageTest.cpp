// The listening page's text: what a phone shows, with nothing loaded from elsewhere.
#include "web/ListenPage.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// The first eight presets get 594 + 9 × i, so index 1 is 603. The rest get "8n.0" with n = i - 8,
// so index 9 is "81.0"; the cases expect these values for AM2 and FM2. Presets 1 and 9 get names,
// one holding markup to test escaping.
ListenPageState stateFor(const QString &key, bool onAir, int listeners)
{
    ListenPageState state;
    state.currentKey = key;
    for (int i = 0; i < PresetCount; ++i)
        state.frequencies[size_t(i)] = i < 8 ? QString::number(594 + 9 * i) : QStringLiteral("8%1.0").arg(i - 8);
    state.stationNames[1] = QStringLiteral("ラジオ<日本>");
    state.stationNames[9] = QStringLiteral("エフエム");
    state.onAir = onAir;
    state.listeners = listeners;
    return state;
}

TEST(ListenPage, ShowsTheStationThePresetsAndTheState)
{
    struct Case
    {
        QString key;
        bool onAir;
        int listeners;
        QStringList shown;
    };
    // Each case shows the current key's frequency with its unit, its escaped name, the encoder
    // state and the listener count. That key's button is the one marked on.
    const Case cases[] = {
        {"AM2", true, 2, {"<div class='key'>AM2</div><div>603 kHz</div><div>ラジオ&lt;日本&gt;</div>",
                          "エンコーダ: 放送中　接続数: 2", "data-k='AM2' class='on'"}},
        {"FM2", false, 0, {"<div class='key'>FM2</div><div>81.0 MHz</div><div>エフエム</div>",
                           "エンコーダ: 待機中　接続数: 0", "data-k='FM2' class='on'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const QString page = ListenPageText(stateFor(c.key, c.onAir, c.listeners));
        for (const QString &text : c.shown)
            EXPECT_TRUE(page.contains(text)) << text.toStdString();
        // Exactly one button may be marked as current, whichever key is chosen.
        EXPECT_EQ(page.count(QStringLiteral("class='on'")), 1);
        // Every preset button carries its parameter and key as data attributes, which the page
        // script posts.
        for (int i = 0; i < PresetCount; ++i)
            EXPECT_TRUE(page.contains(QStringLiteral("data-p='%1' data-k='%2'").arg(presetParameter(i), presetKey(i))))
                << i;
    }
}

TEST(ListenPage, IsMadeForPhonesAndLoadsNothingFromElsewhere)
{
    const QString page = ListenPageText(stateFor(QStringLiteral("AM1"), false, 0));
    EXPECT_TRUE(page.contains(QStringLiteral("<meta name='viewport' content='width=device-width,initial-scale=1'>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<meta charset='Shift_JIS'>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<audio id='audio'")));
    EXPECT_TRUE(page.contains(QStringLiteral("listen.mp3")));
    // The pattern rejects any tag with a src or href attribute, CSS @import or url(, and any http
    // or https URL anywhere in the page.
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("<[^>]*\\s(src|href)=|@import|https?:|url\\("))));
}

// The buttons post their preset to this page; nothing on it asks for the control
// page, which would tune and start the broadcast.
TEST(ListenPage, ButtonsPostToThisPageAndNothingAsksForTheControlPage)
{
    const QString page = ListenPageText(stateFor(QStringLiteral("AM1"), false, 0));
    EXPECT_FALSE(page.contains(QStringLiteral("default.asp")));
    // The post goes back to listen.html through here(), and its body is built from the pressed
    // button's parameter and key.
    EXPECT_TRUE(page.contains(QStringLiteral("fetch(here('listen.html'),{method:'POST'")));
    EXPECT_TRUE(page.contains(QStringLiteral("body:b.dataset.p+'='+b.dataset.k")));
}

TEST(ListenPage, ShowsWhyTheStreamCouldNotPlay)
{
    struct Case
    {
        QString refusal;
        QString shown;
    };
    // An empty refusal still leaves the div in place, just empty. Markup in a message is escaped,
    // and the div appears exactly once.
    const Case cases[] = {
        {"", "<div id='why'></div>"},
        {"デバイスがありません。", "<div id='why'>デバイスがありません。</div>"},
        {"<b>&", "<div id='why'>&lt;b&gt;&amp;</div>"},
    };
    for (const Case &c : cases) {
        ListenPageState state = stateFor(QStringLiteral("AM1"), false, 0);
        state.refusal = c.refusal;
        const QString page = ListenPageText(state);
        EXPECT_TRUE(page.contains(c.shown)) << c.shown.toStdString();
        EXPECT_EQ(page.count(QStringLiteral("id='why'")), 1);
    }
}

TEST(ListenPage, IsNamedByItsFileNameAlone)
{
    struct Case
    {
        const char *path;
        bool names;
    };
    // Only the last path segment counts, compared case-insensitively, and the query is ignored. A
    // different extension, a longer name, or listen.html appearing only in a query or an earlier
    // segment does not count.
    const Case cases[] = {
        {"/listen.html", true},         {"/LISTEN.HTML?F1=FM1", true}, {"/a/listen.html", true},
        {"/listen.html/default.asp", false}, {"/listen.htm", false},   {"/default.asp?x=listen.html", false},
        {"/xlisten.html", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NamesListenPage(QString::fromLatin1(c.path)), c.names) << c.path;
}

} // namespace
