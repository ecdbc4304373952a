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

QString StationWithName(const QString &presetKey, const QString &stationName)
{
    return stationName.isEmpty() ? presetKey : presetKey + QLatin1Char('(') + stationName + QLatin1Char(')');
}

} // namespace korvanet
