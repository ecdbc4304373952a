/*
 * Sends every Qt log message through one handler that writes a single line to stderr. Each line is
 * either a wall-clock line or a journal line that starts with a syslog priority, and which one is
 * decided once per process from $JOURNAL_STREAM. installLogHandler() must run before the first
 * message for this format to apply. It also turns off debug output for every category and info
 * output for Qt's own "qt.*" categories.
 */
#include "base/Log.h"

#include <QDateTime>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcApp, "app")
Q_LOGGING_CATEGORY(lcSettings, "settings")
Q_LOGGING_CATEGORY(lcTuner, "tuner")
Q_LOGGING_CATEGORY(lcEncoder, "encoder")
Q_LOGGING_CATEGORY(lcWeb, "web")
Q_LOGGING_CATEGORY(lcRecording, "recording")
Q_LOGGING_CATEGORY(lcPower, "power")
Q_LOGGING_CATEGORY(lcNetwork, "network")
Q_LOGGING_CATEGORY(lcPlayer, "player")

namespace korvanet {
namespace {

// Qt's critical level is written as "error". A value outside the switch falls back to "info".
const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "error";
    case QtFatalMsg: return "fatal";
    }
    // Reached only for a QtMsgType value that no case names.
    return "info";
}

// syslog priorities, as sd-daemon(3) prefixes them.
int priority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
    }
    // Matches levelName()'s fallback, so an unknown type is logged as info in both places.
    return 6;
}

QString oneLine(const QString &message)
{
    QString text = message;
    // Keeps each event on one line: "lost\nsignal" becomes "lost | signal".
    text.replace(QLatin1Char('\n'), QLatin1String(" | "));
    return text;
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Decided once: stderr does not change while the program runs.
    static const bool journal = stderrIsJournal(qgetenv("JOURNAL_STREAM"));
    // A null category or Qt's "default" category (plain qDebug() and the like) is logged as "qt".
    const QString category = context.category && qstrcmp(context.category, "default") != 0
        ? QString::fromLatin1(context.category) : QStringLiteral("qt");
    // Log time stamps are wall time by design: they must match other logs on the machine.
    const QString text = journal ? formatJournalLine(type, category, message)
                                 : formatLogLine(type, category, message, QDateTime::currentDateTime());
    // The text and its newline go out in one fwrite, and the flush makes the line visible at once
    // even when stderr is buffered.
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString formatLogLine(QtMsgType type, const QString &category, const QString &message,
                      const QDateTime &when)
{
    return QStringLiteral("%1 %2 [%3] %4")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
             QLatin1String(levelName(type)), category, oneLine(message));
}

QString formatJournalLine(QtMsgType type, const QString &category, const QString &message)
{
    // Example: a warning from lcTuner saying "no lock" gives "<4>warning [tuner] no lock".
    return QStringLiteral("<%1>%2 [%3] %4")
        .arg(QString::number(priority(type)), QLatin1String(levelName(type)), category, oneLine(message));
}

bool stderrIsJournal(const QByteArray &journalStream)
{
    const QList<QByteArray> parts = journalStream.split(':');
    // An unset or empty variable gives one part, so it counts as no journal.
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts.at(0).toULongLong(&deviceOk);
    const qulonglong inode = parts.at(1).toULongLong(&inodeOk);
    struct stat status {};
    // Both fields must parse as unsigned numbers and stderr must be stat-able; otherwise the
    // answer is no journal.
    if (!deviceOk || !inodeOk || ::fstat(STDERR_FILENO, &status) != 0)
        return false;
    // Stderr is the journal only when both its device and its inode match the named stream.
    return status.st_dev == device && status.st_ino == inode;
}

void installLogHandler()
{
    qInstallMessageHandler(handler);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.info=false"));
}

} // namespace korvanet
