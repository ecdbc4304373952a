// The settings panel without a window: its checks, messages and what it writes.
#include "CoreFixture.h"
#include "app/SettingsApply.h"
#include "app/WindowSettings.h"
#include "app/Captions.h"

#include "web/PasswordHash.h"
#include "web/WebServer.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace korvanet;
using namespace korvanet::test;

namespace {

const QString SamePort = QStringLiteral("ウェブサーバーとストリーミングに同じポート番号は指定できません");
const QString Unwritable =
    QStringLiteral("録音ファイルの保存場所として指定したフォルダには書き込みができません。変更してください");
const QString LimitKey = QStringLiteral("Software\\Microsoft\\Windows Media Tools\\Encoder\\MaxClientConnections");

class SettingsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(fixture.start(), std::nullopt); }

    SettingsPanel &panel() { return fixture.core->panel(); }
    void apply() { fixture.core->settingsApply().Command1_Click(); }
    // The stored password once it is no longer `before` (hashes come from a worker).
    QString storedPasswordAfter(const QString &before)
    {
        QString stored;
        waitUntil([&] {
            stored = fixture.store().ReadSetting("Auth", "Pass");
            return stored != before;
        });
        return stored;
    }
    QStringList messages() const { return fixture.ui.texts(); }

    CoreFixture fixture;
};

TEST_F(SettingsPanelTest, SamePortsAreRefusedAndReset)
{
    ASSERT_GE(panel().freePorts.size(), 2);
    fixture.core->settingsApply().server().PortChosen("3100", "3100");
    EXPECT_EQ(messages(), QStringList{SamePort});
    EXPECT_FALSE(panel().applyEnabled());

    fixture.core->settingsApply().server().Combo6_Click("1"); // any change enables apply
    apply();
    EXPECT_EQ(messages(), QStringList({SamePort, SamePort}));
    EXPECT_EQ(panel().webPort, panel().freePorts[0]);
    EXPECT_EQ(panel().streamingPort, panel().freePorts[1]);
    EXPECT_TRUE(panel().applyEnabled());
    EXPECT_EQ(fixture.store().ReadSetting("WebServer", "Port"), QString::number(fixture.webPort));
    EXPECT_EQ(fixture.store().ReadSetting("Streaming", "MaxConnection"), QString());
}

TEST_F(SettingsPanelTest, ConnectionLimitAboveOneAsksAndNoStoresOne)
{
    const struct { const char *chosen; bool asked; bool answer; const char *stored; } cases[] = {
        {"1", false, false, "1"},
        {"2", true, false, "1"},
        {"3", true, true, "3"},
        {"abc", false, false, "3"}, // not a number: the stored limit shows again
    };
    for (const auto &c : cases) {
        fixture.ui.questions.clear();
        fixture.ui.answers = {c.answer};
        fixture.core->settingsApply().server().Combo6_Click(QString::fromLatin1(c.chosen));
        apply();
        EXPECT_EQ(fixture.ui.questions.size(), c.asked ? 1 : 0) << c.chosen;
        EXPECT_EQ(panel().maxConnection, c.stored) << c.chosen;
        EXPECT_EQ(fixture.store().ReadSetting("Streaming", "MaxConnection"), c.stored) << c.chosen;
        EXPECT_EQ(fixture.store().RegReadString(SettingsStore::ClassesRoot, LimitKey, ""), c.stored) << c.chosen;
        EXPECT_FALSE(panel().applyEnabled()) << c.chosen;
    }
}

// The question stays open while the program runs on; a second apply meanwhile
// must not take the first one's continuation.
TEST_F(SettingsPanelTest, SecondApplyWhileTheQuestionIsOpen)
{
    fixture.ui.deferred = true;
    fixture.core->settingsApply().server().Combo6_Click("3");
    int firstDone = 0;
    int secondDone = 0;
    fixture.core->settingsApply().Command1_Click([&] { ++firstDone; });
    ASSERT_EQ(fixture.ui.openCount(), 1u);
    EXPECT_FALSE(panel().applyEnabled());
    fixture.core->settingsApply().server().Check1_Click(false); // an edit meanwhile leaves the button disabled too
    EXPECT_FALSE(panel().applyEnabled());

    // Its button is disabled; a caller that applies anyway is turned away at once.
    fixture.core->settingsApply().Command1_Click([&] { ++secondDone; });
    EXPECT_EQ(fixture.ui.questions.size(), 1);
    EXPECT_EQ(secondDone, 1);
    ASSERT_TRUE(fixture.ui.answerNext(true));
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(fixture.ui.openCount(), 0u);
    EXPECT_EQ(fixture.store().ReadSetting("Streaming", "MaxConnection"), "3");
    EXPECT_FALSE(panel().applyEnabled());

    // The next apply asks again, and its own answer finishes it.
    fixture.core->settingsApply().server().Combo6_Click("4");
    EXPECT_TRUE(panel().applyEnabled());
    fixture.core->settingsApply().Command1_Click([&] { ++secondDone; });
    ASSERT_TRUE(fixture.ui.answerNext(false));
    EXPECT_EQ(fixture.store().ReadSetting("Streaming", "MaxConnection"), "1");
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 2);
}

TEST_F(SettingsPanelTest, RecordingFolder)
{
    const QString old = fixture.store().ReadSetting("Files", "Location");
    test::writeFile(fixture.home.filePath("plainfile"), "x");
    const struct { QString typed; bool accepted; QString saved; } cases[] = {
        // Below a file nothing can be created: the message, and the old value stays.
        {fixture.home.filePath("plainfile/rec"), false, old},
        // Missing parents are created.
        {fixture.home.filePath("a/b/c"), true, fixture.home.filePath("a/b/c")},
        // A trailing separator is not saved.
        {fixture.home.filePath("d") + "/", true, fixture.home.filePath("d")},
    };
    for (const auto &c : cases) {
        fixture.ui.messages.clear();
        fixture.core->settingsApply().folder().txtLoc_Change(c.typed);
        apply();
        EXPECT_EQ(messages(), c.accepted ? QStringList() : QStringList{Unwritable}) << c.typed.toStdString();
        EXPECT_EQ(fixture.store().ReadSetting("Files", "Location"), c.saved) << c.typed.toStdString();
        EXPECT_TRUE(!c.accepted || QDir(c.saved).exists()) << c.typed.toStdString();
    }
}

TEST_F(SettingsPanelTest, PasswordIsStoredOnlyAsHash)
{
    // The clear value of the fixture is replaced by its hash once that is derived.
    const QString stored = storedPasswordAfter("secret");
    ASSERT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, "secret"));
    EXPECT_TRUE(panel().pass.isEmpty());

    // An untouched box keeps the stored hash.
    fixture.core->settingsApply().server().CredentialBoxClicked();
    apply();
    EXPECT_EQ(fixture.store().ReadSetting("Auth", "Pass"), stored);

    fixture.core->settingsApply().server().PasswordEdited("new:pass");
    apply();
    const QString changed = storedPasswordAfter(stored);
    EXPECT_TRUE(PasswordHash::isHash(changed));
    EXPECT_TRUE(PasswordHash::verify(changed, "new:pass"));
    EXPECT_FALSE(test::readFile(fixture.home.filePath("setting.ini")).contains("new:pass"));
}

TEST_F(SettingsPanelTest, ApplyWritesThePanelAndTheModel)
{
    fixture.core->settingsApply().receiver().Combo2_Click(*caption::modelOfCaption(QStringLiteral("Radio Mate")));
    EXPECT_EQ(caption::fmRangeNote(panel().model), QStringLiteral("76.0 ～ 108.0 MHz"));
    EXPECT_TRUE(panel().applyEnabled());
    panel().presets[8] = "80.0";
    fixture.core->settingsApply().server().Check1_Click(false);
    apply();
    SettingsStore s = fixture.store();
    EXPECT_EQ(s.ReadSetting("Device", "Version"), "RM");
    EXPECT_EQ(s.ReadSetting("Preset", "FM1"), "80.0");
    EXPECT_EQ(s.ReadSetting("UPnP", "Active"), "0");
    EXPECT_EQ(s.ReadSetting("Audio", "Quality"),
              "Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)");
    EXPECT_FALSE(panel().applyEnabled());
}

TEST_F(SettingsPanelTest, RadioMateDeviceHintEachTime)
{
    fixture.core->settingsApply().receiver().Combo1_Click("ZL AM/FM Radio Device");
    fixture.core->settingsApply().receiver().Combo1_Click("Default_Audio_Device");
    fixture.core->settingsApply().receiver().Combo1_Click("ZL AM/FM Radio Device");
    ASSERT_EQ(fixture.ui.messages.size(), 2u);
    EXPECT_TRUE(fixture.ui.messages[0].text.startsWith(QStringLiteral("Radio Mateをお使いの場合に、")));
    EXPECT_EQ(fixture.ui.messages[0].help, Ui::Help::FirstStart);
}

} // namespace

namespace {

// Hashing a new password takes a quarter second and more; pages do not wait for it.
TEST_F(SettingsPanelTest, PagesAnswerWhileANewPasswordIsHashed)
{
    fixture.core->settingsApply().receiver().Combo1_Change("no-such-device"); // the broadcast the page asks for fails
    const QString before = storedPasswordAfter("secret");
    // The question about the connection limit stays open, so the server is not
    // restarted while the page is asked for.
    fixture.ui.deferred = true;
    fixture.core->settingsApply().server().Combo6_Click("3");
    fixture.core->settingsApply().server().PasswordEdited("new pass");
    apply();

    // The run's secret passes at once, whatever the password's state.
    const QByteArray answer = httpExchange(
        fixture.webPort, "GET /default.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             + basicAuthorization("radio", fixture.core->webServer().runSecret()) + "\r\n\r\n");
    const QString storedWhenAnswered = fixture.store().ReadSetting("Auth", "Pass");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(100).constData();
    // The stored value shows the order: a time bound against a quarter-second hash would
    // only measure how busy the machine is.
    ASSERT_EQ(fixture.ui.questions.size(), 1);
    EXPECT_EQ(storedWhenAnswered, before) << "the apply derived the hash before it returned";

    EXPECT_TRUE(fixture.ui.answerNext(true));
    const QString changed = storedPasswordAfter(before);
    EXPECT_TRUE(PasswordHash::verify(changed, "new pass"));
}

} // namespace
