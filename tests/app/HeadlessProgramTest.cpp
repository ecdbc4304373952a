// The program as a user runs it: headless on a fresh folder, a second instance,
// and SIGTERM; a second desktop start on a folder in use.
#include "CoreFixture.h"
#include "FakeRouter.h"
#include "TestSupport.h"

#include "app/Captions.h"
#include "app/StartupDecisions.h"
#include "settings/SettingsStore.h"
#include "web/PasswordHash.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace korvanet;
using korvanet::test::FileState;
using korvanet::test::fileState;

namespace {

// The password box's initial text of old, the same on every installation.
const QString OldInitialPassword = QStringLiteral("kestra");

class Program
{
public:
    enum class Mode { NoDisplay, OffscreenDesktop };

    explicit Program(const QString &home, Mode mode = Mode::NoDisplay, const QStringList &options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display: the program must decide by itself to run headless.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (mode == Mode::OffscreenDesktop)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        test::flushProgramFiles();
        process.start(test::buildDir() + QStringLiteral("/korvanet"), options + QStringList{QStringLiteral("--home"), home});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool waitForLog(const QByteArray &text)
    {
        return test::waitUntil([&] {
            log += process.readAllStandardError();
            return log.contains(text);
        }, 15000);
    }
    QProcess process;
    QByteArray log;
};

// A program folder before its first start, on ports of its own: programs of tests
// that run at the same time would otherwise all take the first free default port.
void prepareFirstStart(const QString &home)
{
    SettingsStore store(home);
    store.WriteSetting("UPnP", "Active", "0");
    store.WriteSetting("WebServer", "Port", QString::number(test::unusedPort()));
    store.WriteSetting("Streaming", "Port", QString::number(test::unusedPort()));
}

// The last password a headless first start printed in `log`, or nothing.
QString printedPassword(const QByteArray &log)
{
    QString last;
    auto matches = QRegularExpression("password \"([A-Za-z0-9]+)\"").globalMatch(QString::fromUtf8(log));
    while (matches.hasNext())
        last = matches.next().captured(1);
    return last;
}

TEST(HeadlessProgram, RunsUntilSigtermAndRefusesASecondInstance)
{
    ASSERT_FALSE(test::buildDir().isEmpty());
    QTemporaryDir home;
    prepareFirstStart(home.path());

    Program first(home.path());
    ASSERT_TRUE(first.waitForLog("the control page answers at")) << first.log.constData();
    EXPECT_TRUE(first.log.contains("running headless"));
    // The soft open-file limit is raised to the hard one (inherited from this process).
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    EXPECT_TRUE(first.log.contains("open-file limit: " + QByteArray::number(quint64(files.rlim_max))))
        << first.log.constData();
    // A server's log gets no note about the desktop's settings window.
    EXPECT_FALSE(first.log.contains(caption::FirstStart.section('\n', 0, 0).toUtf8()));

    // Nobody pressed apply: the defaults were applied with a random password shown
    // once, which opens the control page.
    const auto password = QRegularExpression("password \"([A-Za-z0-9]+)\"").match(QString::fromUtf8(first.log));
    ASSERT_TRUE(password.hasMatch()) << first.log.constData();
    // How to choose another: the command first, the hand edit after it.
    const QByteArray command = "run korvanet --home " + shellWord(home.path()).toUtf8() + " --set-password";
    const qsizetype commandAt = first.log.indexOf(command, password.capturedEnd());
    EXPECT_GE(commandAt, 0) << first.log.constData();
    EXPECT_LT(commandAt, first.log.indexOf("Pass=<new password>", password.capturedEnd())) << first.log.constData();
    SettingsStore store(home.path());
    EXPECT_TRUE(PasswordHash::verify(store.ReadSetting("Auth", "Pass"), password.captured(1)));
    EXPECT_FALSE(test::readFile(home.filePath("setting.ini")).contains(password.captured(1).toUtf8()));
    const auto port = quint16(store.ReadSetting("WebServer", "Port").toUInt());
    ASSERT_GT(port, 0);
    const QByteArray denied = test::httpExchange(port, "GET /default.asp HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(denied.startsWith("HTTP/1.1 401 ")) << denied.left(100).constData();
    const QByteArray page = test::httpExchange(
        port, "GET /preset.asp HTTP/1.1\r\nHost: x\r\n" + test::basicAuthorization("radio", password.captured(1)) + "\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.left(100).constData();

    Program second(home.path());
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.process.exitCode(), 1);
    EXPECT_TRUE(second.process.readAllStandardError().contains(caption::AlreadyRunning.toUtf8()));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    ::kill(pid_t(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(15000));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);

    EXPECT_EQ(store.ReadSetting("Program", "Started"), "1");
    EXPECT_EQ(store.ReadSetting("UPnP", "Active"), "0");
    EXPECT_EQ(store.ReadSetting("Pos", "Hide"), "0");
}

// The service steps of the README: the password is chosen with --set-password and the
// router mapping switched on before the service's first start. That start keeps
// both, says so, and prints no password of its own.
TEST(HeadlessProgram, FirstStartAfterSetPasswordKeepsItAndTheRouterMapping)
{
    QTemporaryDir home;
    test::FakeRouter router; // the router the prepared mapping goes to, on 127.0.0.1
    prepareFirstStart(home.path());
    SettingsStore store(home.path());
    store.WriteSetting("UPnP", "Active", "1");
    store.WriteSetting("UPnP", "RootDescURL", router.rootDescUrl());

    QProcess setPassword;
    test::flushProgramFiles();
    setPassword.start(test::buildDir() + QStringLiteral("/korvanet"),
                      {QStringLiteral("--home"), home.path(), QStringLiteral("--set-password")});
    ASSERT_TRUE(setPassword.waitForStarted(5000));
    setPassword.write("chosen by the administrator\n");
    setPassword.closeWriteChannel();
    ASSERT_TRUE(setPassword.waitForFinished(15000));
    ASSERT_EQ(setPassword.exitCode(), 0) << setPassword.readAllStandardError().constData();
    const QString hash = store.ReadSetting("Auth", "Pass");
    ASSERT_TRUE(PasswordHash::isHash(hash));

    Program first(home.path());
    ASSERT_TRUE(first.waitForLog("the control page answers at")) << first.log.constData();
    EXPECT_TRUE(printedPassword(first.log).isEmpty()) << first.log.constData();
    const auto kept = QRegularExpression("already holds ([^\n]*); these values are kept")
                          .match(QString::fromUtf8(first.log));
    ASSERT_TRUE(kept.hasMatch()) << first.log.constData();
    for (const char *key : {"[Auth] Pass", "[UPnP] Active", "[WebServer] Port", "[Streaming] Port"})
        EXPECT_TRUE(kept.captured(1).contains(key)) << key;
    EXPECT_TRUE(first.log.contains("run korvanet --home " + shellWord(home.path()).toUtf8() + " --set-password"))
        << first.log.constData();

    const auto port = quint16(store.ReadSetting("WebServer", "Port").toUInt());
    const auto get = [port](const QString &pass) {
        return test::httpExchange(port, "GET /default.asp HTTP/1.1\r\nHost: x\r\n"
                                            + test::basicAuthorization("radio", pass) + "\r\n\r\n");
    };
    const QByteArray page = get(QStringLiteral("chosen by the administrator"));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 ")) << page.left(100).constData();
    EXPECT_TRUE(test::waitUntil([&] { return store.ReadSetting("Program", "Started") == "1"; }));
    EXPECT_EQ(store.ReadSetting("Auth", "Pass"), hash);
    EXPECT_EQ(store.ReadSetting("UPnP", "Active"), "1");
    // The mapping was made: the router was asked for both ports.
    EXPECT_TRUE(test::waitUntil([&] { return router.mappings().size() == 2; }, 15000));

    ::kill(pid_t(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(15000));
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_EQ(store.ReadSetting("Auth", "Pass"), hash);
    EXPECT_EQ(store.ReadSetting("UPnP", "Active"), "1");

    // And the next start asks for the same password.
    Program second(home.path());
    ASSERT_TRUE(second.waitForLog("[app] started\n")) << second.log.constData();
    const QByteArray again = get(QStringLiteral("chosen by the administrator"));
    EXPECT_TRUE(again.startsWith("HTTP/1.1 200 ")) << again.left(100).constData();
    ::kill(pid_t(second.process.processId()), SIGTERM);
    EXPECT_TRUE(second.process.waitForFinished(15000));
}

// A first start killed at any moment leaves a folder whose next start serves the
// pages with a password somebody was shown, never with the built-in one.
TEST(HeadlessProgram, FirstStartKilledAtAnyMomentLeavesAServerWithAShownPassword)
{
    for (int delayMs = 100; delayMs <= 700; delayMs += 50) {
        SCOPED_TRACE(delayMs);
        QTemporaryDir home;
        SettingsStore store(home.path());
        store.WriteSetting("UPnP", "Active", "0");

        Program first(home.path(), Program::Mode::NoDisplay, {QStringLiteral("--headless")});
        ASSERT_TRUE(first.process.waitForStarted(5000));
        first.process.waitForFinished(delayMs);
        ::kill(pid_t(first.process.processId()), SIGKILL);
        first.process.waitForFinished(5000);
        first.log += first.process.readAllStandardError();

        const bool firstStartDone = store.ReadSetting("Program", "Started") == "1";
        Program second(home.path(), Program::Mode::NoDisplay, {QStringLiteral("--headless")});
        // A start that completes a first start says so once the pages answer.
        ASSERT_TRUE(second.waitForLog(firstStartDone ? "[app] started\n" : "the control page answers at"))
            << second.log.constData();
        const QString printed = printedPassword(second.log);
        const QString password = printed.isEmpty() ? printedPassword(first.log) : printed;
        ASSERT_FALSE(password.isEmpty()) << first.log.constData() << second.log.constData();

        const auto port = quint16(store.ReadSetting("WebServer", "Port").toUInt());
        ASSERT_GT(port, 0) << second.log.constData();
        const auto get = [port](const QString &pass) {
            return test::httpExchange(port, "GET /default.asp HTTP/1.1\r\nHost: x\r\n"
                                                + test::basicAuthorization("radio", pass) + "\r\n\r\n");
        };
        const QByteArray page = get(password);
        EXPECT_TRUE(page.startsWith("HTTP/1.1 200 ")) << page.left(100).constData();
        const QByteArray builtIn = get(OldInitialPassword);
        EXPECT_TRUE(builtIn.startsWith("HTTP/1.1 401 ")) << builtIn.left(100).constData();

        ::kill(pid_t(second.process.processId()), SIGTERM);
        EXPECT_TRUE(second.process.waitForFinished(15000));
    }
}

// A second instance on a folder in use is refused and writes nothing: not the desktop
// one ended by SIGTERM while its message is on screen, not the headless one.
TEST(DesktopProgram, RefusedSecondInstanceWritesNothing)
{
    const struct { const char *name; Program::Mode mode; } cases[] = {
        {"desktop, SIGTERM while the message shows", Program::Mode::OffscreenDesktop},
        {"headless", Program::Mode::NoDisplay},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        SettingsStore store(home.path());
        store.WriteSetting("UPnP", "Active", "0");
        store.WriteSetting("Program", "Started", "1");
        // The player window's load handler writes this back when it runs.
        store.WriteSetting("Sound", "Mute", "1");
        const QString settings = home.filePath("setting.ini");
        const FileState before = fileState(settings);
        ASSERT_NE(before.inode, ino_t(0));
        // This test holds the folder, as a running first instance does.
        QLockFile lock(home.filePath("korvanet.lock"));
        ASSERT_TRUE(lock.tryLock(0));

        Program second(home.path(), c.mode);
        ASSERT_TRUE(second.waitForLog("another instance runs on")) << second.log.constData();
        if (c.mode == Program::Mode::OffscreenDesktop) {
            EXPECT_FALSE(second.log.contains("running headless"));
            // The refusal stays on screen until dismissed; a signal ends it meanwhile.
            EXPECT_EQ(second.process.state(), QProcess::Running);
            ::kill(pid_t(second.process.processId()), SIGTERM);
        }
        ASSERT_TRUE(second.process.waitForFinished(15000));
        second.log += second.process.readAllStandardError();
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 1) << second.log.constData();
        EXPECT_EQ(fileState(settings), before) << second.log.constData();
    }
}

} // namespace
