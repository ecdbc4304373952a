#pragma once

#include <QLoggingCategory>

// One logging category per subsystem; the handler installed by installLogHandler()
// writes one line per event to stderr: time, subsystem, text. When stderr is the
// systemd journal, the time gives way to the line's syslog priority ("<4>").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcTuner)
Q_DECLARE_LOGGING_CATEGORY(lcEncoder)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcRecording)
Q_DECLARE_LOGGING_CATEGORY(lcPower)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)

namespace korvanet {

void installLogHandler();

// The line the handler writes, without the trailing newline.
QString formatLogLine(QtMsgType type, const QString &category, const QString &message,
                      const QDateTime &when);
// The line for the journal: "<priority>level [category] text".
QString formatJournalLine(QtMsgType type, const QString &category, const QString &message);
// Whether stderr is the stream systemd named in `journalStream` ($JOURNAL_STREAM,
// "device:inode").
bool stderrIsJournal(const QByteArray &journalStream);

} // namespace korvanet
