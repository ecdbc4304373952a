#include "web/FilePath.h"

#include "settings/ShiftJis.h"
#include "web/UrlDecode.h"

#include <QFileInfo>
#include <QStringList>

namespace korvanet {

bool isProgramStateName(const QString &baseName)
{
    static const char *const stateFiles[] = {"setting.ini", "recorded.ini", "reserve_day.dat",
                                             "reserve_week.dat", "registry.ini", "korvanet.lock"};
    static const char *const executables[] = {"korvanet", "Mp3Forge"};
    for (const char *name : stateFiles) {
        const QLatin1String state(name);
        if (baseName.compare(state, Qt::CaseInsensitive) == 0
            || (baseName.startsWith(state, Qt::CaseInsensitive)
                && baseName.at(state.size()) == QLatin1Char('.')))
            return true;
    }
    for (const char *name : executables)
        if (baseName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MappedFile mapRequestPath(const QString &path, const FileRoots &roots)
{
    QString decoded = path;
    if (decoded.contains(QLatin1Char('%'))) {
        QByteArray bytes;
        URLDecodeToBytes(decoded, bytes);
        decoded = fromShiftJis(bytes);
    }
    const bool recording = decoded.contains(QLatin1String("/Files"));
    if (recording)
        decoded.remove(QLatin1String("/Files"));
    const QString root = recording ? roots.recordingsFolder : roots.programFolder;
    if (root.isEmpty())
        return {QString(), QStringLiteral("no folder is set for it")};

    const QStringList segments = decoded.split(QLatin1Char('/'));
    if (segments.contains(QLatin1String("..")))
        return {QString(), QStringLiteral("it climbs out of the served folder with \"..\"")};
    if (decoded.contains(QChar(0)))
        return {QString(), QStringLiteral("it holds a NUL character")};
    if (isProgramStateName(segments.last()))
        return {QString(), QStringLiteral("it names one of the program's own files")};

    QString folder = root;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return {folder + (decoded.startsWith(QLatin1Char('/')) ? decoded : QLatin1Char('/') + decoded),
            QString()};
}

qint64 FileSize(const QString &fileName)
{
    if (fileName.isEmpty())
        return 0;
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable())
        return 0;
    return info.size();
}

} // namespace korvanet
