/*
 * Hands MP3 recordings to the external converter process and finds recordings an earlier run left
 * unconverted. StartMp3Converter records the path in the settings, then starts the converter once
 * the settings store has written its files. ConvertLeftRecordings runs UnconvertedRecordings over
 * the recording folder and starts one converter for the whole list. Both only start a detached
 * process and log; neither waits for it.
 */
#include "app/Mp3Converter.h"

#include "base/Log.h"
#include "encoder/RecordingNames.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace korvanet {
namespace {

QString findConverter(const QString &executableFolder, const QString &programFolder)
{
    // The executable's folder and the program folder are searched first; PATH is searched only
    // when neither holds the converter.
    const QString beside = QStandardPaths::findExecutable(Mp3ConverterName, {executableFolder, programFolder});
    return beside.isEmpty() ? QStandardPaths::findExecutable(Mp3ConverterName) : beside;
}

// Starts the converter on `files`; false, and logged, when it cannot be started.
bool startConverter(const QString &programFolder, const QStringList &files, const QString &executableFolder)
{
    const QString program = findConverter(executableFolder, programFolder);
    qint64 pid = 0;
    // A converter that is not found counts as a start failure. The program folder becomes the
    // working folder, so relative settings files resolve there.
    if (program.isEmpty() || !QProcess::startDetached(program, files, programFolder, &pid)) {
        qCWarning(lcEncoder).noquote() << "cannot start the MP3 converter" << Mp3ConverterName << "(searched"
                                       << executableFolder << "," << programFolder << "and PATH);"
                                       << files.join(QStringLiteral(", ")) << "stays as it is";
        return false;
    }
    qCInfo(lcEncoder).noquote() << "MP3 converter" << program << "started as process" << pid << "for"
                                << files.join(QStringLiteral(", "));
    return true;
}

} // namespace

void StartMp3Converter(Settings &settings, const QString &recordingPath, const QString &executableFolder)
{
    // Written first, as the hand-over has always been; a converter started by hand reads it.
    settings.setConvertFile(recordingPath);
    // The converter reads setting.ini and recorded.ini: it starts once the writer
    // has put them on disk.
    const auto start = [programFolder = settings.store().programFolder(), recordingPath, executableFolder] {
        startConverter(programFolder, {recordingPath}, executableFolder);
    };
    // With a running application the start waits for the store's written notice on the event loop.
    // Without one, this call blocks and starts the converter only if the write succeeded.
    if (QCoreApplication *application = QCoreApplication::instance())
        settings.store().whenWritten(application, start);
    else if (settings.store().waitUntilWritten())
        start();
}

QStringList UnconvertedRecordings(const SettingsStore &store, const QString &folder)
{
    const QDir dir(folder);
    // An empty or missing folder gives an empty list, and no converter is started.
    if (folder.isEmpty() || !dir.exists())
        return {};
    QSet<QString> recorded;
    for (const QString &section : store.RecordedSections())
        recorded.insert(section.toCaseFolded());
    QStringList files;
    const QFileInfoList candidates = dir.entryInfoList({QStringLiteral("*.mp3.wma")},
                                                       QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive, QDir::Name);
    for (const QFileInfo &recording : candidates) {
        const QString converted = RecordedSectionName(recording.fileName());
        if (!recorded.contains(converted.toCaseFolded()))
            continue;
        // isSymLink catches a dangling link, which exists() reports as absent; both count as a
        // target that must not be replaced.
        if (const QFileInfo target(dir.filePath(converted)); target.exists() || target.isSymLink()) {
            qCWarning(lcEncoder).noquote() << recording.filePath() << "is not converted:" << converted
                                           << "exists beside it and is never replaced; both stay";
            continue;
        }
        files << recording.filePath();
    }
    return files;
}

void ConvertLeftRecordings(Settings &settings, const QString &executableFolder)
{
    const QStringList files = UnconvertedRecordings(settings.store(), settings.recordingFolder());
    // Nothing to convert: no process and no log line.
    if (files.isEmpty())
        return;
    qCInfo(lcEncoder).noquote() << files.size() << "MP3 recording(s) left unconverted by an earlier run go to the converter";
    startConverter(settings.store().programFolder(), files, executableFolder);
}

} // namespace korvanet
