// The main window with its settings panel, offscreen: what a click, a key and a
// lost focus do to setting.ini, and what the window looks like.
#include "CoreFixture.h"

#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowPanel.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "app/PresetEntry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Each test gets a started CoreFixture and a fresh main window built from the parts of the
// fixture's core.
class MainWindowTest : public ::testing::Test
{
protected:
    // The window can be created only after fixture.start() returns nullopt, because it is built
    // from fixture.core; any other result stops the test here.
    void SetUp() override
    {
        ASSERT_EQ(fixture.start(), std::nullopt);
        window = std::make_unique<MainWindow>(fixture.core->mainWindowParts());
    }

    // Looks up a child by object name. A missing name records a non-fatal failure that names it,
    // and the nullptr is still returned.
    template <typename W>
    W *child(const char *name) const
    {
        W *widget = window->findChild<W *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // 設定(&S), and the window becomes the active one, as after a click on the menu.
    void openSettings()
    {
        // The MSettei action is triggered directly. The window is then activated and the test
        // waits for that, so that the later focus changes and key clicks go to an active window;
        // if activation never comes, the test fails.
        window->findChild<QAction *>(QStringLiteral("MSettei"))->trigger();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Types into preset box `index` as a user does: click in, select all, type.
    QLineEdit *typeIntoPreset(int index, const QString &text)
    {
        // The index picks a box in the panel's Text1 array; the tests compare box 8 against the
        // Preset/FM1 setting.
        QLineEdit *box = window->panel()->Text1[size_t(index)];
        // Mouse-reason focus and select-all come first, so the typed text replaces the whole
        // contents and a later focus loss acts on what was typed.
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClicks(box, text);
        return box;
    }

    // Texts of the messages the scripted UI has received; refusals are detected through these.
    QStringList messages() const { return fixture.ui.texts(); }

    CoreFixture fixture;
    std::unique_ptr<MainWindow> window;
};

// Settings must fit a 1024 by 700 window, and every visible child must lie fully inside it. The
// count of more than 60 shows that the loop really saw the settings controls.
TEST_F(MainWindowTest, SettingsFitTheirHeightOnASmallScreen)
{
    openSettings();
    EXPECT_LE(window->height(), 700);
    EXPECT_LE(window->width(), 1024);
    const QRect inside = window->rect();
    int controls = 0;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Widgets with their own window and hidden widgets take no place in this window, so both
        // are left out of the bounds check.
        if (widget->isWindow() || !widget->isVisibleTo(window.get()))
            continue;
        // mapTo gives each child's top-left in window coordinates. For example, a 60-high child at
        // y 655 gives 655+60 = 715, which lies outside a 700-high window.
        const QRect place(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(inside.contains(place))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " at "
            << place.y() << "+" << place.height() << " in a window " << inside.height() << " high";
        ++controls;
    }
    EXPECT_GT(controls, 60);
    for (const char *name : {"Command1", "Command4", "Combo6", "chkSleep", "Text1_15", "cmdStations"})
        EXPECT_TRUE(child<QWidget>(name)->isVisibleTo(window.get())) << name;
}

// A refused frequency in the box that has the focus when 「適用」 or 「OK」 is clicked:
// the focus-out message is still open (it never blocks) when the click arrives.
TEST_F(MainWindowTest, RefusedFrequencyIsNeverApplied)
{
    // The stored FM1 value is the baseline for every later check; if it were empty those
    // comparisons would prove nothing, so the test stops.
    const QString stored = fixture.store().ReadSetting("Preset", "FM1");
    ASSERT_FALSE(stored.isEmpty());
    for (const char *button : {"Command1", "Command4"}) {
        fixture.ui.messages.clear();
        // With deferred set, messages are held open instead of answered, so the refusal from the
        // focus-out is still pending when the button click arrives.
        fixture.ui.deferred = true;
        openSettings();
        QLineEdit *user = child<QLineEdit>("txtUser");
        user->setText({});
        QTest::keyClicks(user, "listener"); // an edit that must not be applied either
        // The 200 is left unconfirmed in box 8; the button click is what takes the focus away from
        // it.
        QLineEdit *fm1 = typeIntoPreset(8, "200");

        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);

        // Neither the refused frequency nor the typed user name may reach the store. The user
        // stays "radio" rather than "listener", and box 8 falls back to the normalised stored
        // value.
        EXPECT_EQ(fixture.store().ReadSetting("Preset", "FM1"), stored) << button;
        EXPECT_EQ(fixture.store().ReadSetting("Auth", "User"), "radio") << button;
        EXPECT_EQ(fm1->text(), NormalisedPreset(8, stored.toDouble())) << button;
        EXPECT_TRUE(messages().contains(PresetEntry::OutOfRangeMessage)) << button;
        EXPECT_TRUE(child<QPushButton>("Command1")->isEnabled()) << button;
        EXPECT_TRUE(window->isVisible()) << button;
        // Answers every held message with true until none remain. Box 8 must still show the stored
        // value afterwards, so answering the refusal does not let 200 back in.
        while (fixture.ui.answerNext(true)) {
        }
        EXPECT_EQ(fm1->text(), NormalisedPreset(8, stored.toDouble())) << button;
    }
}

// Activating another top-level window takes activation away but moves no focus inside this window.
// So no refusal is raised and the typed 200 stays in the box.
TEST_F(MainWindowTest, LosingActivationIsNoLeavingOfTheBox)
{
    openSettings();
    QLineEdit *fm1 = typeIntoPreset(8, "200");
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(messages(), QStringList());
    EXPECT_EQ(fm1->text(), "200");
}

// Each editable list gets typed text and then a Command1 click, with no Enter. The text must reach
// the store and stay as the list's current text, with no message shown. The two ports are fresh
// unused ones.
TEST_F(MainWindowTest, TypedListTextCountsWithoutEnter)
{
    const struct { const char *list; const char *section; const char *key; QString typed; } cases[] = {
        {"Combo6", "Streaming", "MaxConnection", "7"},
        {"Combo4", "WebServer", "Port", QString::number(unusedPort())},
        {"Combo5", "Streaming", "Port", QString::number(unusedPort())},
    };
    openSettings();
    for (const auto &c : cases) {
        // The answers are refilled on every pass, because answering the question uses them up.
        fixture.ui.answers = {true}; // more than one listener: yes
        QComboBox *list = child<QComboBox>(c.list);
        ASSERT_TRUE(list->isEditable()) << c.list;
        list->lineEdit()->setFocus(Qt::MouseFocusReason);
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), c.typed);
        QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton);
        EXPECT_EQ(fixture.store().ReadSetting(c.section, c.key), c.typed) << c.list;
        EXPECT_EQ(list->currentText(), c.typed) << c.list;
    }
    EXPECT_EQ(messages(), QStringList());
}

TEST_F(MainWindowTest, EncoderLampColours)
{
    const struct { bool onAir; QString text; QColor colour; } cases[] = {
        {false, QStringLiteral("待機中"), QColor(0, 255, 0)}, // 65280
        {true, QStringLiteral("放送中"), QColor(255, 0, 0)},  // 255
    };
    window->show();
    for (const auto &c : cases) {
        Q_EMIT fixture.core->encodingRun().encodingStateChanged(c.onAir);
        QLabel *lamp = child<QLabel>("lblEncState");
        EXPECT_EQ(lamp->text(), c.text);
        const QImage seen = lamp->grab().toImage();
        // These points sit one pixel inside opposite corners, so for a 100×20 grab they are (1,1)
        // and (98,18). This checks the lamp's fill, not only its text.
        for (const QPoint at : {QPoint(1, 1), QPoint(seen.width() - 2, seen.height() - 2)})
            EXPECT_EQ(seen.pixelColor(at).name(), c.colour.name()) << c.text.toStdString();
    }
}

// The relay's row shows its state while a relay is set, and is not there otherwise.
TEST(MainWindowRelay, ShowsTheRelaysStateOnlyWhenOneIsSet)
{
    // Each pass builds its own fixture, so the relay URL written in the second pass never reaches
    // the first.
    for (const bool set : {false, true}) {
        CoreFixture fixture;
        // The relay connects only while there is audio to send.
        fixture.openCapture = [](const CaptureInput &, int sampleRate, int channels, const std::atomic<bool> &stop) {
            const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100,arealtime"};
            return OpenCaptureDevice(tone, sampleRate, channels, stop);
        };
        fixture.store().WriteSetting("Device", "Audio", QStringLiteral("Default_Audio_Device"));
        // The relay URL points at an unused local port, so the row is expected to reach the 再試行中
        // state.
        if (set)
            fixture.store().WriteSetting("Relay", "URL",
                                         QStringLiteral("icecast://source:pw@127.0.0.1:%1/x.mp3").arg(unusedPort()));
        ASSERT_EQ(fixture.start(), std::nullopt);
        MainWindow window(fixture.core->mainWindowParts());
        window.show();
        auto *relay = window.findChild<QLabel *>(QStringLiteral("lblRelay"));
        ASSERT_NE(relay, nullptr);
        if (!set) {
            EXPECT_FALSE(relay->isVisible());
            continue;
        }
        // Polls until the row shows the retry prefix; the password from the URL must not appear in
        // the shown text.
        EXPECT_TRUE(waitUntil([&] { return relay->text().startsWith(QStringLiteral("再試行中: ")); }))
            << relay->text().toStdString();
        EXPECT_TRUE(relay->isVisible());
        EXPECT_FALSE(relay->text().contains(QStringLiteral("pw")));
    }
}

} // namespace
