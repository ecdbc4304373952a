// Log lines as the journal reads them: the syslog priority in front.
#include "base/Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvanet;

TEST(Log, JournalLinesCarryTheirPriority)
{
    // Each Qt message type gets a syslog priority in angle brackets, and QtCriticalMsg is labelled
    // "error". In the text, the real newline becomes " | " while the literal backslash-n stays as
    // it is.
    const struct { QtMsgType type; const char *line; } cases[] = {
        {QtDebugMsg, "<7>debug [web] a\\nb | c"},
        {QtInfoMsg, "<6>info [web] a\\nb | c"},
        {QtWarningMsg, "<4>warning [web] a\\nb | c"},
        {QtCriticalMsg, "<3>error [web] a\\nb | c"},
        {QtFatalMsg, "<2>fatal [web] a\\nb | c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatJournalLine(c.type, QStringLiteral("web"), QStringLiteral("a\\nb\nc")),
                  QString::fromLatin1(c.line));
}

// systemd names the journal's stream by the device and inode of the process's stderr.
TEST(Log, StderrIsTheJournalOnlyWhenItsStreamIsNamed)
{
    struct stat status {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &status), 0);
    // The stream name is "device:inode" in decimal. One built from this process's own stderr
    // matches, while one whose inode is off by one does not.
    const QByteArray own = QByteArray::number(qulonglong(status.st_dev)) + ':'
                           + QByteArray::number(qulonglong(status.st_ino));
    const QByteArray other = QByteArray::number(qulonglong(status.st_dev)) + ':'
                             + QByteArray::number(qulonglong(status.st_ino) + 1);
    EXPECT_TRUE(stderrIsJournal(own));
    EXPECT_FALSE(stderrIsJournal(other));
    // An empty text, a text without a colon and a text with non-numeric parts are all refused.
    EXPECT_FALSE(stderrIsJournal(""));
    EXPECT_FALSE(stderrIsJournal("12"));
    EXPECT_FALSE(stderrIsJournal("a:b"));
}
