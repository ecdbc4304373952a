/*
 * Checks TerminateByCaption against a child process whose name is unique to this test run: a copy
 * of sleep, started for 60 seconds. A text that matches no process name ends nothing and returns
 * 0. An upper-cased tail of the name ends the child and returns its process id. An empty text ends
 * nothing, and so does any name when the process table is read from an empty folder.
 */
#include "TestSupport.h"

#include "app/TerminateByCaption.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// A child of this test with a name no other process has: a copy of sleep(1).
class NamedChild
{
public:
    // The name is "kvt" followed by this test's own pid, so pid 4321 gives kvt4321. Another
    // running copy of the test has another pid and so picks a different name.
    explicit NamedChild(const QTemporaryDir &dir)
        : name(QStringLiteral("kvt%1").arg(QCoreApplication::applicationPid()))
    {
        const QString program = dir.filePath(name);
        QFile::copy(QStringLiteral("/bin/sleep"), program);
        process.start(program, {QStringLiteral("60")});
        process.waitForStarted();
    }
    ~NamedChild()
    {
        // Only a child that is still running is killed and waited for, so a child the test has
        // already ended is left alone.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString name;
    QProcess process;
};

TEST(TerminateByCaption, EndsOnlyTheProcessWhoseNameMatches)
{
    QTemporaryDir dir;
    NamedChild child(dir);
    ASSERT_EQ(child.process.state(), QProcess::Running);

    EXPECT_EQ(TerminateByCaption(child.name + QStringLiteral("nothing")), 0);
    EXPECT_EQ(child.process.state(), QProcess::Running);

    // Case does not matter, and a part of the name is enough.
    EXPECT_EQ(TerminateByCaption(child.name.toUpper().mid(1)), int(child.process.processId()));
    ASSERT_TRUE(child.process.waitForFinished(5000));
    // CrashExit shows the child was ended from outside instead of exiting on its own after its 60
    // s.
    EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit);
}

TEST(TerminateByCaption, EmptyTextOrEmptyProcTreeEndsNothing)
{
    QTemporaryDir fakeProc;
    EXPECT_EQ(TerminateByCaption(QString()), 0);
    // The second argument reads the process table from an empty folder, so even a common name such
    // as sleep matches nothing.
    EXPECT_EQ(TerminateByCaption(QStringLiteral("sleep"), fakeProc.path()), 0);
}

} // namespace
