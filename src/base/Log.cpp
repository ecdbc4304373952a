#include "base/Log.h"

#include <QDateTime>

#include <cstdio>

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

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "error";
    case QtFatalMsg: return "fatal";
    }
    return "info";
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = context.category && qstrcmp(context.category, "default") != 0
        ? QString::fromLatin1(context.category) : QStringLiteral("qt");
    // Log time stamps are wall time by design: they must match other logs on the machine.
    const QByteArray line =
        formatLogLine(type, category, message, QDateTime::currentDateTime()).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString formatLogLine(QtMsgType type, const QString &category, const QString &message,
                      const QDateTime &when)
{
    QString text = message;
    text.replace(QLatin1Char('\n'), QLatin1String(" | "));
    return QStringLiteral("%1 %2 [%3] %4")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
             QLatin1String(levelName(type)), category, text);
}

void installLogHandler()
{
    qInstallMessageHandler(handler);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.info=false"));
}

} // namespace korvanet
