/*
 * Writes each log line, stamped with local time, to stderr and appends it to the converter log in
 * the program folder.
 */
#include "ForgeLog.h"

#include "base/StateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace korvanet::forge {

void ForgeLog::line(const QString &text) const
{
    const QByteArray bytes = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                              + QStringLiteral(" Mp3Forge: ") + text + QLatin1Char('\n'))
                                 .toUtf8();
    std::fputs(bytes.constData(), stderr);
    QFile log(QDir(m_folder).filePath(StateFile::ConverterLog));
    // If the log cannot be opened, the line reaches stderr only.
    if (log.open(QIODevice::Append | QIODevice::Text))
        log.write(bytes);
}

} // namespace korvanet::forge
