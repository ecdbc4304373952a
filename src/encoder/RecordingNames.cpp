#include "encoder/RecordingNames.h"

#include <QDir>
#include <QFile>

namespace korvanet {

QString Fdate(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd_hh'h'mm'm_'"));
}

QString UniqueRecordingName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!QFile::exists(dir.filePath(name)))
        return name;
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".wma");
        if (!QFile::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QString RecordedSectionName(const QString &fileName)
{
    return fileName.contains(QLatin1String(".mp3.wma")) ? fileName.left(fileName.size() - 4) : fileName;
}

QString StationSectionOf(const QString &presetKey)
{
    if (presetKey.size() != 3)
        return {};
    const int n = presetKey.mid(2).toInt();
    if (n < 1 || n > 8)
        return {};
    if (presetKey.startsWith(QLatin1String("AM")))
        return QStringLiteral("Station-%1").arg(n);
    if (presetKey.startsWith(QLatin1String("FM")))
        return QStringLiteral("Station-%1").arg(n + 8);
    return {};
}

QString StationWithName(const QString &presetKey, const QString &stationName)
{
    return stationName.isEmpty() ? presetKey : presetKey + QLatin1Char('(') + stationName + QLatin1Char(')');
}

} // namespace korvanet
