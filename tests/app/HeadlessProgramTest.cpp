// The program as a user runs it: headless on a fresh folder, a second instance,
// and SIGTERM.
#include "TestSupport.h"

#include "app/Captions.h"
#include "settings/SettingsStore.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

class Program
{
public:
    explicit Program(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display: the program must decide by itself to run headless.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.start(test::buildDir() + QStringLiteral("/korvanet"), {QStringLiteral("--home"), home});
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

TEST(HeadlessProgram, RunsUntilSigtermAndRefusesASecondInstance)
{
    ASSERT_FALSE(test::buildDir().isEmpty());
    QTemporaryDir home;
    SettingsStore(home.path()).WriteSetting("UPnP", "Active", "0");

    Program first(home.path());
    ASSERT_TRUE(first.waitForLog("[app] started")) << first.log.constData();
    EXPECT_TRUE(first.log.contains("running headless"));
    EXPECT_TRUE(first.log.contains(caption::FirstStart.section('\n', 0, 0).toUtf8()));

    Program second(home.path());
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.process.exitCode(), 1);
    EXPECT_TRUE(second.process.readAllStandardError().contains(caption::AlreadyRunning.toUtf8()));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    ::kill(pid_t(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(15000));
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);

    const SettingsStore store(home.path());
    EXPECT_EQ(store.ReadSetting("Program", "Started"), "1");
    EXPECT_EQ(store.ReadSetting("Pos", "Hide"), "0");
}

TEST(HeadlessProgram, UnknownOptionPrintsUsageAndExitsWithTwo)
{
    QProcess process;
    process.start(test::buildDir() + QStringLiteral("/korvanet"), {QStringLiteral("--frequency")});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("Usage: korvanet"));
}

} // namespace
