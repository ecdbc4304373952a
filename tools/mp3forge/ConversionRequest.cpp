/*
 * Turns a file name into a ConversionRequest or a reason for refusing it. The checks run in a
 * fixed order (suffix, existence, regular file, folder, free target name), and the first one that
 * fails supplies the message. Only after every check passes is the recording's stored record read
 * for its title, station and start time.
 */
#include "ConversionRequest.h"

#include "encoder/RecordingNames.h"
#include "settings/RecordedEntry.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace korvanet::forge {
namespace {

const QString Mp3WmaSuffix = QStringLiteral(".mp3.wma");

} // namespace

std::variant<ConversionRequest, QString> ReadConversionRequest(const SettingsReader &settings)
{
    const QString file = settings.convertFile();
    if (file.isEmpty())
        return QStringLiteral("Convert/File in setting.ini is empty; nothing to convert");
    return ReadConversionRequest(settings, file);
}

std::variant<ConversionRequest, QString> ReadConversionRequest(const SettingsReader &settings, const QString &file)
{
    if (file.isEmpty())
        return QStringLiteral("an empty file name; nothing to convert");
    if (!file.endsWith(Mp3WmaSuffix))
        return QStringLiteral("%1 does not end in .mp3.wma; not converted").arg(file);
    // A relative name is resolved against the working folder.
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("%1 does not exist; not converted").arg(file);
    // A link could lead out of the folder; a recording is never one.
    if (info.isSymLink() || !info.isFile())
        return QStringLiteral("%1 is not a regular file; not converted").arg(file);
    const QString folder = QDir(settings.recordingFolder()).canonicalPath();
    // Comparing canonical parent paths keeps files in subfolders out. An empty canonical path
    // means the recording folder does not exist, and then every file is refused.
    if (folder.isEmpty() || info.canonicalPath() != folder)
        return QStringLiteral("%1 is not in the recording folder %2; not converted")
            .arg(file, settings.recordingFolder());

    ConversionRequest request;
    request.source = info.absoluteFilePath();
    // Drops ".wma", so "/rec/show.mp3.wma" gives "/rec/show.mp3".
    request.target = request.source.chopped(4);
    // Another recording may carry that name already; it is never replaced.
    if (const QFileInfo target(request.target); target.exists() || target.isSymLink())
        return QStringLiteral("%1 exists already and is not replaced; %2 is kept, not converted")
            .arg(request.target, request.source);
    const QString section = RecordedSectionName(info.fileName());
    const RecordedEntry recorded = RecordedEntry::Read(settings.store(), section);
    request.title = recorded.title;
    if (request.title.isEmpty())
        request.title = QFileInfo(request.target).completeBaseName();
    request.station = recorded.station;
    const QDateTime start = recorded.startTime();
    // An invalid start leaves date empty, so no date tag is written later.
    if (start.isValid())
        request.date = start.toString(QStringLiteral("yyyy-MM-ddThh:mm"));
    return request;
}

} // namespace korvanet::forge
