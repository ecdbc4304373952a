/*
 * Builds recording file names: a date-time prefix, a name made unique within a folder by a numeric
 * suffix, and the recorded.ini section name and Station value for each file. UniqueRecordingName
 * calls RecordedSectionName through nameTaken, so a ".mp3.wma" name counts as taken when its
 * converted ".mp3" name exists.
 */
#include "encoder/RecordingNames.h"

#include <QDir>
#include <QFileInfo>

namespace korvanet {

QString Fdate(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd_hh'h'mm'm_'"));
}

namespace {

bool entryExists(const QDir &dir, const QString &name)
{
    const QFileInfo info(dir.filePath(name));
    // A dangling symbolic link makes exists() false but still holds the name, so isSymLink() is
    // checked as well.
    return info.exists() || info.isSymLink();
}

// A ".mp3.wma" name is taken by its ".mp3" too: the conversion would need that name.
bool nameTaken(const QDir &dir, const QString &name)
{
    const QString converted = RecordedSectionName(name);
    return entryExists(dir, name) || (converted != name && entryExists(dir, converted));
}

} // namespace

QString UniqueRecordingName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!nameTaken(dir, name))
        return name;
    // Everything from the first dot on is dropped, e.g. "show.mp3.wma" gives the stem "show" and
    // the candidates "show-2.wma", "show-3.wma", and so on, each checked by nameTaken.
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".wma");
        if (!nameTaken(dir, candidate))
            return candidate;
    }
}

QString RecordedSectionName(const QString &fileName)
{
    // Removes the last four characters, e.g. "a.mp3.wma" becomes "a.mp3"; a name without
    // ".mp3.wma" is returned unchanged.
    return fileName.contains(QLatin1String(".mp3.wma")) ? fileName.left(fileName.size() - 4) : fileName;
}

QString StationWithName(const QString &presetKey, const QString &stationName)
{
    return stationName.isEmpty() ? presetKey : presetKey + QLatin1Char('(') + stationName + QLatin1Char(')');
}

} // namespace korvanet
