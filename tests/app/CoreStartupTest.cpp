/*
 * Tests Core's start and shutdown: what a first start shows and stores, how a password is offered,
 * kept or hashed, what a headless start does, the preset defaults, one instance per folder, and
 * what shutdown and an unreadable setting.ini leave behind. Each test builds a Core on a temporary
 * folder with a ScriptedUi that records every message shown. Passwords are checked through the
 * running web server: a request with the right Basic credentials gets 200, the old built-in
 * password gets 401. Hashes are derived on a worker thread, so tests wait for the stored value or
 * the Started marker before checking it.
 */
#include "CoreFixture.h"
#include "FakeRouter.h"
#include "TestSupport.h"

#include "app/Captions.h"
#include "app/Core.h"
#include "app/SettingsApply.h"
#include "app/WindowSettings.h"
#include "encoder/QualityProfiles.h"
#include "network/PortMapping.h"
#include "web/WebServer.h"
#include "web/PasswordHash.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace korvanet;
using korvanet::test::FileState;
using korvanet::test::fileState;
using korvanet::test::ScriptedUi;
using korvanet::test::readFile;

namespace {

// The password box's initial text of old, the same on every installation.
const QString OldInitialPassword = QStringLiteral("kestra");

// What the web server answers the control page's request with a password.
QByteArray answerTo(quint16 port, const QString &password)
{
    // One request for the control page as user radio, with the Authorization line and the blank
    // line that ends the head.
    return test::httpExchange(port, "GET /default.asp HTTP/1.1\r\nHost: x\r\n"
                                        + test::basicAuthorization("radio", password) + "\r\n\r\n");
}

QByteArray answerToOldPassword(quint16 port)
{
    // The old built-in password, which no start may accept any more.
    return answerTo(port, OldInitialPassword);
}

class CoreStartupTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ScriptedUi ui;
    Clock clock;

    // A desktop start: a headless first start applies the panel by itself.
    CoreOptions options() const { return optionsFor(dir.path()); }
    // headless false gives a desktop start; a server start passes true.
    static CoreOptions optionsFor(const QString &folder, bool headless = false)
    {
        CoreOptions o;
        o.programFolder = folder;
        o.headless = headless;
        // No receiver and no processes: never another test's converter.
        o.sysroot = folder + QStringLiteral("/no-system");
        return o;
    }

    // A new store on the same folder at each call, so a read sees what Core has written since.
    SettingsStore store() const { return SettingsStore(dir.path()); }

    void SetUp() override
    {
        // Nothing in these tests may reach the router.
        store().WriteSetting("UPnP", "Active", "0");
    }
};

TEST_F(CoreStartupTest, FirstStartShowsMessageAndEnablesApply)
{
    Core core(options(), ui, clock);
    QSignalSpy showMain(&core, &Core::showMainWindowRequested);
    bool windowBeforeMessage = false;
    // Notes whether the window request came before any message was shown.
    QObject::connect(&core, &Core::showMainWindowRequested, [&] { windowBeforeMessage = ui.messages.empty(); });

    EXPECT_EQ(core.start(), std::nullopt);

    EXPECT_TRUE(core.isFirstStart());
    EXPECT_EQ(showMain.count(), 1);
    // The main window is asked for first, the first-start message only after it.
    EXPECT_TRUE(windowBeforeMessage);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith(caption::FirstStart + QLatin1Char('\n')));
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Information);
    EXPECT_EQ(ui.messages[0].help, Ui::Help::FirstStart);
    EXPECT_TRUE(core.panel().applyEnabled());
    // Nothing was saved yet: an interrupted first start is a first start again.
    EXPECT_EQ(store().ReadSetting("Program", "Started"), QString());
    EXPECT_EQ(core.osVersion(), QString());
    // The reservation files are created even on a first start.
    EXPECT_TRUE(QFile::exists(dir.filePath("reserve_day.dat")));
    EXPECT_TRUE(QFile::exists(dir.filePath("reserve_week.dat")));
}

// A fresh folder, or one that has the marker but no password (an older version's,
// a hand edit): the desktop offers a new random password in the note, the web
// pages refuse the built-in one, and apply stores only the hash, then the marker.
TEST_F(CoreStartupTest, StartWithoutStoredPasswordOffersANewOneInTheNote)
{
    // "fresh" has no settings at all; "marked" has Program/Started and a web port but no password.
    const struct { const char *name; bool marked; } cases[] = {{"fresh", false}, {"marked", true}};
    QStringList offered;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        SettingsStore s(folder.path());
        s.WriteSetting("UPnP", "Active", "0");
        const quint16 port = test::unusedPort();
        if (c.marked) {
            s.WriteSetting("Program", "Started", "1");
            // Only the marked case gets a known port, because only it asks the web server before
            // apply.
            s.WriteSetting("WebServer", "Port", QString::number(port));
        }
        ScriptedUi shown;
        Core core(optionsFor(folder.path()), shown, clock);
        ASSERT_EQ(core.start(), std::nullopt);

        const QString pass = core.panel().pass;
        offered << pass;
        // The offered password is exactly 12 letters or digits.
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{12}$").match(pass).hasMatch()) << pass.toStdString();
        ASSERT_EQ(shown.messages.size(), 1u);
        const QString note = shown.messages[0].text;
        EXPECT_TRUE(note.startsWith(caption::FirstStart + QLatin1Char('\n')));
        // The password is looked for after the first-start caption, in the note's added text.
        EXPECT_TRUE(note.mid(caption::FirstStart.size()).contains(pass)) << note.toStdString();
        EXPECT_TRUE(core.panel().applyEnabled());
        if (c.marked) {
            // Before apply, the web pages already refuse the old built-in password.
            const QByteArray builtIn = answerToOldPassword(port);
            EXPECT_TRUE(builtIn.startsWith("HTTP/1.1 401 ")) << builtIn.left(100).constData();
        }

        bool applied = false;
        // Apply finishes asynchronously; the callback runs once the hash has been stored.
        core.settingsApply().Command1_Click([&] { applied = true; });
        ASSERT_TRUE(test::waitUntil([&] { return applied; })); // once the hash is stored
        const QString stored = s.ReadSetting("Auth", "Pass");
        EXPECT_TRUE(PasswordHash::isHash(stored));
        EXPECT_TRUE(PasswordHash::verify(stored, pass));
        // The clear password appears nowhere in setting.ini, not just not under [Auth] Pass.
        EXPECT_FALSE(test::readFile(folder.filePath("setting.ini")).contains(pass.toUtf8()));
        EXPECT_FALSE(s.ReadSetting("WebServer", "Port").isEmpty());
        EXPECT_EQ(s.ReadSetting("Program", "Started"), "1");
        core.shutdown();
    }
    // Each start draws its own password, so the two cases offer different ones.
    EXPECT_NE(offered[0], offered[1]);
}

TEST_F(CoreStartupTest, HeadlessStartWithoutStoredPasswordStoresANewOne)
{
    const quint16 port = test::unusedPort();
    store().WriteSetting("Program", "Started", "1");
    store().WriteSetting("WebServer", "Port", QString::number(port));

    Core core(optionsFor(dir.path(), true), ui, clock);
    ASSERT_EQ(core.start(), std::nullopt);

    // The hash is derived on a worker.
    test::waitUntil([&] { return !store().ReadSetting("Auth", "Pass").isEmpty(); });
    const QString stored = store().ReadSetting("Auth", "Pass");
    EXPECT_TRUE(PasswordHash::isHash(stored)) << stored.toStdString();
    // The new hash must not verify the old built-in password.
    EXPECT_FALSE(PasswordHash::verify(stored, OldInitialPassword));
    const QByteArray builtIn = answerToOldPassword(port);
    EXPECT_TRUE(builtIn.startsWith("HTTP/1.1 401 ")) << builtIn.left(100).constData();
}

// A folder prepared by hand before the first start keeps the password written in
// it, and a server's log gets no note about a window.
TEST_F(CoreStartupTest, HeadlessFirstStartKeepsAPasswordWrittenByHand)
{
    const quint16 port = test::unusedPort();
    store().WriteSetting("WebServer", "Port", QString::number(port));
    store().WriteSetting("Auth", "Pass", "chosen by hand");

    Core core(optionsFor(dir.path(), true), ui, clock);
    ASSERT_EQ(core.start(), std::nullopt);

    // A headless start shows no message, even on a first start.
    EXPECT_TRUE(ui.messages.empty());
    // The hash is derived on a worker; the marker follows it.
    ASSERT_TRUE(test::waitUntil([&] { return store().ReadSetting("Program", "Started") == "1"; }));
    const QString stored = store().ReadSetting("Auth", "Pass");
    // The clear password written by hand is replaced by its hash, and that hash still verifies it.
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("chosen by hand"))) << stored.toStdString();
    EXPECT_EQ(store().ReadSetting("Program", "Started"), "1");
    const QByteArray answer = answerTo(port, QStringLiteral("chosen by hand"));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(100).constData();
}

// A password stored before the first start (by --set-password: a hash; by hand: clear)
// is the one the pages ask for afterwards, on the desktop and on a server, and no
// other is offered or printed.
TEST_F(CoreStartupTest, FirstStartKeepsAStoredPassword)
{
    const QString chosen = QStringLiteral("chosen before the first start");
    const QString hash = PasswordHash::hash(chosen);
    // Four cases: a desktop or a headless start, with the password stored as a hash or in clear.
    const struct { const char *name; bool headless; bool hashed; } cases[] = {
        {"desktop, hash", false, true}, {"desktop, clear", false, false},
        {"headless, hash", true, true}, {"headless, clear", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        SettingsStore s(folder.path());
        s.WriteSetting("UPnP", "Active", "0");
        const quint16 port = test::unusedPort();
        s.WriteSetting("WebServer", "Port", QString::number(port));
        s.WriteSetting("Auth", "Pass", c.hashed ? hash : chosen);
        test::LogCapture log("app");
        ScriptedUi shown;
        Core core(optionsFor(folder.path(), c.headless), shown, clock);
        ASSERT_EQ(core.start(), std::nullopt);

        EXPECT_TRUE(core.isFirstStart());
        // The panel knows a password is stored but holds no text for it, so nothing new is
        // offered.
        EXPECT_TRUE(core.panel().passwordStored);
        EXPECT_TRUE(core.panel().pass.isEmpty());
        if (c.headless) {
            EXPECT_TRUE(shown.messages.empty());
        } else {
            ASSERT_EQ(shown.messages.size(), 1u);
            // On the desktop the note is the caption alone, with no password in it.
            EXPECT_EQ(shown.messages[0].text, caption::FirstStart);
            bool applied = false;
            core.settingsApply().Command1_Click([&] { applied = true; });
            ASSERT_TRUE(test::waitUntil([&] { return applied; }));
        }
        // The hash is derived on a worker; the marker follows it.
        ASSERT_TRUE(test::waitUntil([&] { return s.ReadSetting("Program", "Started") == "1"; }));
        const QString stored = s.ReadSetting("Auth", "Pass");
        if (c.hashed) {
            // A stored hash is kept as it is, not hashed a second time.
            EXPECT_EQ(stored, hash);
        }
        EXPECT_TRUE(PasswordHash::verify(stored, chosen)) << stored.toStdString();
        const QByteArray answer = answerTo(port, chosen);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(100).constData();
        // The log prints no password in quotes, and names the [Auth] Pass key exactly once.
        EXPECT_EQ(log.count("password \""), 0) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count("[Auth] Pass"), 1) << log.lines().join('\n').toStdString();
        core.shutdown();
    }
}

// What an administrator wrote before the first start of a server stays as written:
// the password's hash, the router mapping switched on, the ports and the rest.
TEST_F(CoreStartupTest, HeadlessFirstStartKeepsWhatTheAdministratorPrepared)
{
    test::FakeRouter router; // outlives the core: its shutdown still asks the router
    const QString chosen = QStringLiteral("prepared password");
    const QString webPort = QString::number(test::unusedPort());
    QString streamingPort;
    // The two ports must differ, so another unused port is asked for until they do.
    do
        streamingPort = QString::number(test::unusedPort());
    while (streamingPort == webPort);
    // Every value an administrator might prepare for a server; each must read back unchanged after
    // the start.
    const struct { const char *section, *key; QString value; } prepared[] = {
        {"Device", "Version", "2"},
        {"Device", "Audio", "hw:CARD=Shark,DEV=0"},
        {"Audio", "Quality", QualityList().last()},
        {"WebServer", "Port", webPort},
        {"Streaming", "Port", streamingPort},
        {"Auth", "User", "listener"},
        {"Auth", "Pass", PasswordHash::hash(chosen)},
        {"UPnP", "Active", "1"},
        {"UPnP", "RootDescURL", router.rootDescUrl()},
        {"Power", "Sleep", "1"},
        {"Power", "WakeUp", "1"},
        {"Files", "Location", dir.filePath("recordings")},
        {"Preset", "FM1", "80.0"},
        {"Preset", "AM2", "1134"},
    };
    // All are written before the Core exists, so the first start finds them in place.
    for (const auto &p : prepared)
        store().WriteSetting(p.section, p.key, p.value);
    test::LogCapture log("app");

    Core core(optionsFor(dir.path(), true), ui, clock);
    ASSERT_EQ(core.start(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return store().ReadSetting("Program", "Started") == "1"; }));

    for (const auto &p : prepared)
        EXPECT_EQ(store().ReadSetting(p.section, p.key), p.value) << p.section << " " << p.key;
    // The missing ones were filled in.
    EXPECT_EQ(store().ReadSetting("Preset", "FM2"), "84.7");
    EXPECT_EQ(store().ReadSetting("Preset", "Initialize"), "1");
    const QByteArray answer = test::httpExchange(quint16(webPort.toUInt()),
        "GET /default.asp HTTP/1.1\r\nHost: x\r\n" + test::basicAuthorization("listener", chosen) + "\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(100).constData();
    // The mapping stays on: the router is asked for both ports.
    EXPECT_TRUE(test::waitUntil([&] { return router.mappings().size() == 2; }, 15000));

    const QString logText = log.lines().join('\n');
    EXPECT_FALSE(logText.contains("password \"")) << logText.toStdString();
    // Exactly one log line lists the kept keys, and it must name each of the four below.
    const QStringList keptLines = log.lines().filter("already holds");
    ASSERT_EQ(keptLines.size(), 1) << logText.toStdString();
    for (const char *key : {"[Auth] Pass", "[UPnP] Active", "[WebServer] Port", "[Streaming] Port"})
        EXPECT_TRUE(keptLines[0].contains(key)) << key << ": " << keptLines[0].toStdString();
    // Another line, naming the settings file, tells that the password it held before this start
    // was kept.
    EXPECT_EQ(log.count("and the password " + dir.filePath("setting.ini") + " held before this start"), 1)
        << logText.toStdString();
    core.shutdown();
}

// A new installation serves HTTPS from its first start; one from before HTTPS, without
// the key, stays as it was until its owner chooses.
TEST_F(CoreStartupTest, HttpsFromTheFirstStartOfANewInstallationOnly)
{
    // Both cases set a TLS port; only the one without Program/Started is a first start.
    for (const bool firstStart : {true, false}) {
        SCOPED_TRACE(firstStart ? "a first start" : "an installation from before");
        QTemporaryDir home;
        SettingsStore s(home.path());
        s.WriteSetting("UPnP", "Active", "0");
        s.WriteSetting("WebServer", "Port", QString::number(test::unusedPort()));
        s.WriteSetting("TLS", "Port", QString::number(test::unusedPort()));
        if (!firstStart) {
            s.WriteSetting("Program", "Started", "1");
            s.WriteSetting("Auth", "User", "radio");
            s.WriteSetting("Auth", "Pass", "secret");
        }
        // Waits until the writes have reached setting.ini, so Core reads them when it starts.
        ASSERT_TRUE(s.waitUntilWritten());
        Core core(optionsFor(home.path(), true), ui, clock);
        ASSERT_EQ(core.start(), std::nullopt);
        // A first start must reach HTTPS within 10 seconds; the older installation is watched for
        // 1.5 seconds to see that HTTPS stays off.
        EXPECT_EQ(test::waitUntil([&] { return core.webServer().tlsStarted(); }, firstStart ? 10000 : 1500),
                  firstStart);
        // TLS/Active is written as 1 only on a first start; otherwise the key stays empty.
        EXPECT_EQ(SettingsStore(home.path()).ReadSetting("TLS", "Active"), firstStart ? "1" : "");
        core.shutdown();
    }
}

TEST_F(CoreStartupTest, MissingEncoderEndsWithItsHelpTopic)
{
    CoreOptions o = options();
    // The encoder is reported missing, so start returns 1 and emits finished with 1.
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
    // The start ends before the reservation files are made.
    EXPECT_FALSE(QFile::exists(dir.filePath("reserve_day.dat")));
}

TEST_F(CoreStartupTest, LaterStartStaysQuietAndLoadsThePanel)
{
    SettingsStore s = store();
    s.WriteSetting("Program", "Started", "1");
    s.WriteSetting("Device", "Version", "RM");
    s.WriteSetting("Auth", "User", "listener");
    s.WriteSetting("Auth", "Pass", "secret");
    s.WriteSetting("Power", "Sleep", "1");
    s.WriteSetting("Files", "Location", "/srv/radio");
    // The section is written as Webserver, and the panel still reads 3050 from it.
    s.WriteSetting("Webserver", "Port", "3050");
    s.WriteSetting("Station-9", "Name", "FM Tokyo");
    // The connection limit is read from this key under ClassesRoot and shows as maxConnection 3.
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
    // Device/Version RM shows as the model caption checked here.
    EXPECT_EQ(caption::modelCaption(panel.model), caption::ModelRadioMate);
    EXPECT_EQ(panel.user, "listener");
    EXPECT_TRUE(panel.pass.isEmpty());
    EXPECT_TRUE(panel.passwordStored);
    EXPECT_TRUE(panel.sleep.checked);
    // Only Power/Sleep was written: wakeUp stays off while denySleep is on.
    EXPECT_FALSE(panel.wakeUp.checked);
    EXPECT_TRUE(panel.denySleep.checked);
    // UPnP is off because SetUp wrote UPnP/Active as 0.
    EXPECT_FALSE(panel.upnp);
    EXPECT_EQ(panel.location, "/srv/radio");
    EXPECT_EQ(panel.webPort, "3050");
    EXPECT_EQ(panel.maxConnection, "3");
    // Index 8 is FM1, whose default 83.6 is filled in; the player shows it with the name of
    // Station-9.
    EXPECT_EQ(panel.presets[8], "83.6");
    EXPECT_EQ(core.playerFrequencyText(), "83.6");
    EXPECT_EQ(core.playerStationName(), "FM Tokyo");
}

TEST_F(CoreStartupTest, OlderSettingsGetTheMissingPresetsAndKeepTheirOwn)
{
    SettingsStore s = store();
    s.WriteSetting("Program", "Started", "1");
    s.WriteSetting("Preset", "Initialize", "1");
    // Five AM and five FM presets of its own, with Preset/Initialize already set.
    for (int i = 1; i <= 5; ++i) {
        s.WriteSetting("Preset", QStringLiteral("AM%1").arg(i), QString::number(600 + i));
        s.WriteSetting("Preset", QStringLiteral("FM%1").arg(i), QStringLiteral("80.%1").arg(i));
    }

    Core core(options(), ui, clock);
    core.start();

    // The first five of each band keep their values; AM6 to AM8 and FM6 to FM8 get the defaults.
    const QStringList expected = {"601", "602", "603", "604", "605", "1422", "1197", "1530",
                                  "80.1", "80.2", "80.3", "80.4", "80.5", "107.8", "107.8", "107.8"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(core.panel().presets[size_t(i)], expected[i]) << i;
}

TEST_F(CoreStartupTest, EmptySettingsGetAllDefaultPresets)
{
    Core core(options(), ui, clock);
    core.start();
    // An empty folder gets every default preset and the Initialize mark.
    EXPECT_EQ(store().ReadSetting("Preset", "Initialize"), "1");
    EXPECT_EQ(store().ReadSetting("Preset", "AM1"), "594");
    EXPECT_EQ(store().ReadSetting("Preset", "FM5"), "101.8");
}

TEST_F(CoreStartupTest, SecondInstanceOnTheSameFolderEndsAndLeavesTheFirst)
{
    Core first(options(), ui, clock);
    ASSERT_EQ(first.start(), std::nullopt);
    // Kept to show that the refused second instance writes nothing.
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

// A second instance refused while its message shows is ended by SIGTERM (shutdown),
// or its message is closed: either way it writes nothing, the running one's
// setting.ini stays as it was.
TEST_F(CoreStartupTest, RefusedInstanceWritesNothingOnAnyWayOut)
{
    Core first(options(), ui, clock);
    ASSERT_EQ(first.start(), std::nullopt);
    const QString path = dir.filePath("setting.ini");
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "signal" : "message closed");
        const FileState before = fileState(path);
        ASSERT_NE(before.inode, ino_t(0));
        {
            ScriptedUi secondUi;
            // The message stays open until answerNext, so the instance is ended while it still
            // shows.
            secondUi.deferred = true; // the message stays open
            Core second(options(), secondUi, clock);
            // Were the refused instance to reach its window-closing step, this would write a
            // position; the file state below shows it never does.
            QObject::connect(&second, &Core::mainWindowClosing,
                             [&] { second.windowSettings().saveMainWindowPosition({1800, 2400}); });
            QSignalSpy finished(&second, &Core::finished);
            ASSERT_EQ(second.start(), 1);
            ASSERT_EQ(secondUi.openCount(), 1u);
            if (bySignal)
                second.shutdown();
            else
                secondUi.answerNext(true);
            ASSERT_GE(finished.count(), 1);
            EXPECT_EQ(finished[0][0].toInt(), 1);
            // The state includes the file's inode, so even a rewrite with the same bytes would be
            // caught.
            EXPECT_EQ(fileState(path), before);
            // Answers any message left and shuts down again, which must write nothing either.
            secondUi.answerNext(true);
            second.shutdown();
        }
        EXPECT_EQ(fileState(path), before);
    }
    first.shutdown();
}

TEST_F(CoreStartupTest, ShutdownSavesPositionAndUnhidesOnce)
{
    Core core(options(), ui, clock);
    core.start();
    QSignalSpy finished(&core, &Core::finished);
    QObject::connect(&core, &Core::mainWindowClosing, [&] { core.windowSettings().saveMainWindowPosition({1800, 2400}); });

    // Two shutdowns, yet finished is emitted once, with status 0.
    core.shutdown();
    core.shutdown();

    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 0);
    // Shutdown sets Pos/Hide to 0 and saves the position the closing window handed over.
    EXPECT_EQ(store().ReadSetting("Pos", "Hide"), "0");
    EXPECT_EQ(store().ReadSetting("Pos_M", "Left"), "1800");
    EXPECT_EQ(store().ReadSetting("Pos_M", "Top"), "2400");
    EXPECT_EQ(core.windowSettings().mainWindowPosition({1200, 1200}), QPoint(1800, 2400));
}

TEST_F(CoreStartupTest, UnreadableSettingsAreToldOnceAndKept)
{
    const QString path = dir.filePath("setting.ini");
    const QByteArray original = readFile(path);
    {
        // The file is unreadable only within this scope; the two saves must not overwrite it.
        const korvanet::test::UnreadableFile unreadable(path);
        ASSERT_TRUE(unreadable.holds());
        Core core(options(), ui, clock);
        core.windowSettings().saveMainWindowPosition({1800, 2400});
        core.windowSettings().saveMainWindowPosition({1500, 2000});
        // No position can be read, so the default passed in is returned.
        EXPECT_EQ(core.windowSettings().mainWindowPosition({1200, 1200}), QPoint(1200, 1200));
    }
    EXPECT_EQ(readFile(path), original);
    // One message for all the reads and writes, shown as a warning with the path.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Exclamation);
    EXPECT_TRUE(ui.messages[0].text.startsWith(QStringLiteral("設定ファイル %1 を読み込めません（").arg(path)))
        << ui.messages[0].text.toStdString();
}

} // namespace
