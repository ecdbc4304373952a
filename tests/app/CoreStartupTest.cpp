#include "TestSupport.h"

#include "app/Captions.h"
#include "app/Core.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::ScriptedUi;

namespace {

class CoreStartupTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ScriptedUi ui;
    Clock clock;

    // A desktop start: a headless first start applies the panel by itself.
    CoreOptions options() const
    {
        CoreOptions o;
        o.programFolder = dir.path();
        return o;
    }

    SettingsStore store() const { return SettingsStore(dir.path()); }

    void SetUp() override
    {
        // Nothing in these tests may reach the router.
        store().WriteSetting("UPnP", "Active", "0");
    }
};

TEST_F(CoreStartupTest, FirstStartWritesMarkerShowsMessageAndEnablesApply)
{
    Core core(options(), ui, clock);
    QSignalSpy showMain(&core, &Core::showMainWindowRequested);
    bool markerBeforeMessage = false;
    QObject::connect(&core, &Core::showMainWindowRequested, [&] {
        markerBeforeMessage = store().ReadSetting("Program", "Started") == "1" && ui.messages.empty();
    });

    EXPECT_EQ(core.start(), std::nullopt);

    EXPECT_TRUE(core.isFirstStart());
    EXPECT_EQ(showMain.count(), 1);
    EXPECT_TRUE(markerBeforeMessage);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, caption::FirstStart);
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Information);
    EXPECT_EQ(ui.messages[0].help, Ui::Help::FirstStart);
    EXPECT_TRUE(core.panel().applyEnabled());
    EXPECT_EQ(core.osVersion(), QString());
    EXPECT_TRUE(QFile::exists(dir.filePath("reserve_day.dat")));
    EXPECT_TRUE(QFile::exists(dir.filePath("reserve_week.dat")));
}

TEST_F(CoreStartupTest, MissingEncoderEndsWithItsHelpTopic)
{
    CoreOptions o = options();
    o.encoderPresent = [] { return false; };
    Core core(o, ui, clock);
    QSignalSpy finished(&core, &Core::finished);

    EXPECT_EQ(core.start(), 1);

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, caption::EncoderMissing);
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Exclamation);
    EXPECT_EQ(ui.messages[0].help, Ui::Help::EncoderMissing);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("reserve_day.dat")));
}

TEST_F(CoreStartupTest, LaterStartStaysQuietAndLoadsThePanel)
{
    const SettingsStore s = store();
    s.WriteSetting("Program", "Started", "1");
    s.WriteSetting("Device", "Version", "RM");
    s.WriteSetting("Auth", "User", "listener");
    s.WriteSetting("Power", "Sleep", "1");
    s.WriteSetting("Files", "Location", "/srv/radio");
    s.WriteSetting("Webserver", "Port", "3050");
    s.WriteSetting("Station-9", "Name", "FM Tokyo");
    s.RegWriteString(SettingsStore::ClassesRoot,
                     "Software\\Microsoft\\Windows Media Tools\\Encoder\\MaxClientConnections", "", "3");

    Core core(options(), ui, clock);
    QSignalSpy showMain(&core, &Core::showMainWindowRequested);
    EXPECT_EQ(core.start(), std::nullopt);

    EXPECT_FALSE(core.isFirstStart());
    EXPECT_EQ(showMain.count(), 0);
    EXPECT_TRUE(ui.messages.empty());
    const SettingsPanel &panel = core.panel();
    EXPECT_FALSE(panel.applyEnabled());
    EXPECT_EQ(panel.modelText, caption::ModelRadioMate);
    EXPECT_EQ(panel.user, "listener");
    EXPECT_EQ(panel.pass, caption::InitialPass);
    EXPECT_TRUE(panel.sleep.checked);
    EXPECT_FALSE(panel.wakeUp.checked);
    EXPECT_TRUE(panel.denySleep.checked);
    EXPECT_FALSE(panel.upnp);
    EXPECT_EQ(panel.location, "/srv/radio");
    EXPECT_EQ(panel.webPort, "3050");
    EXPECT_EQ(panel.maxConnection, "3");
    EXPECT_EQ(panel.presets[8], "83.6");
    EXPECT_EQ(core.playerFrequencyText(), "83.6");
    EXPECT_EQ(core.playerStationName(), "FM Tokyo");
}

TEST_F(CoreStartupTest, OlderSettingsGetTheMissingPresetsAndKeepTheirOwn)
{
    const SettingsStore s = store();
    s.WriteSetting("Program", "Started", "1");
    s.WriteSetting("Preset", "Initialize", "1");
    for (int i = 1; i <= 5; ++i) {
        s.WriteSetting("Preset", QStringLiteral("AM%1").arg(i), QString::number(600 + i));
        s.WriteSetting("Preset", QStringLiteral("FM%1").arg(i), QStringLiteral("80.%1").arg(i));
    }

    Core core(options(), ui, clock);
    core.start();

    const QStringList expected = {"601", "602", "603", "604", "605", "1422", "1197", "1530",
                                  "80.1", "80.2", "80.3", "80.4", "80.5", "107.8", "107.8", "107.8"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(core.panel().presets[size_t(i)], expected[i]) << i;
}

TEST_F(CoreStartupTest, EmptySettingsGetAllDefaultPresets)
{
    Core core(options(), ui, clock);
    core.start();
    EXPECT_EQ(store().ReadSetting("Preset", "Initialize"), "1");
    EXPECT_EQ(store().ReadSetting("Preset", "AM1"), "594");
    EXPECT_EQ(store().ReadSetting("Preset", "FM5"), "101.8");
}

TEST_F(CoreStartupTest, SecondInstanceOnTheSameFolderEndsAndLeavesTheFirst)
{
    Core first(options(), ui, clock);
    ASSERT_EQ(first.start(), std::nullopt);
    const QByteArray settingsBefore = test::readFile(dir.filePath("setting.ini"));

    ScriptedUi secondUi;
    Core second(options(), secondUi, clock);
    QSignalSpy finished(&second, &Core::finished);
    EXPECT_EQ(second.start(), 1);
    ASSERT_EQ(secondUi.messages.size(), 1u);
    EXPECT_EQ(secondUi.messages[0].text, caption::AlreadyRunning);
    EXPECT_EQ(secondUi.messages[0].icon, Ui::Icon::Exclamation);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 1);
    EXPECT_EQ(test::readFile(dir.filePath("setting.ini")), settingsBefore);

    // Once the first one has ended, the folder is free again.
    first.shutdown();
    Core third(options(), secondUi, clock);
    EXPECT_EQ(third.start(), std::nullopt);
}

TEST_F(CoreStartupTest, ShutdownSavesPositionAndUnhidesOnce)
{
    Core core(options(), ui, clock);
    core.start();
    QSignalSpy finished(&core, &Core::finished);
    QObject::connect(&core, &Core::mainWindowClosing, [&] { core.saveMainWindowPosition({1800, 2400}); });

    core.shutdown();
    core.shutdown();

    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_EQ(store().ReadSetting("Pos", "Hide"), "0");
    EXPECT_EQ(store().ReadSetting("Pos_M", "Left"), "1800");
    EXPECT_EQ(store().ReadSetting("Pos_M", "Top"), "2400");
    EXPECT_EQ(core.mainWindowPosition({1200, 1200}), QPoint(1800, 2400));
}

} // namespace
