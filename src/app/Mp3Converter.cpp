#include "app/Mp3Converter.h"

#include "base/Log.h"
#include "settings/Settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace korvanet {
namespace {

QString findConverter(const QString &executableFolder, const QString &programFolder)
{
    const QString beside = QStandardPaths::findExecutable(Mp3ConverterName, {executableFolder, programFolder});
    return beside.isEmpty() ? QStandardPaths::findExecutable(Mp3ConverterName) : beside;
}

} // namespace

void StartMp3Converter(Settings &settings, const QString &recordingPath, const QString &executableFolder)
{
    // Written first: the converter reads it as soon as it runs.
    settings.setConvertFile(recordingPath);
    const QString programFolder = settings.store().programFolder();
    const QString program = findConverter(executableFolder, programFolder);
    qint64 pid = 0;
    if (program.isEmpty() || !QProcess::startDetached(program, {}, programFolder, &pid)) {
        qCWarning(lcEncoder).noquote() << "cannot start the MP3 converter" << Mp3ConverterName
                                       << "(searched" << executableFolder << "," << programFolder
                                       << "and PATH);" << recordingPath << "stays as it is";
        return;
    }
    qCInfo(lcEncoder).noquote() << "MP3 converter" << program << "started as process" << pid << "for"
                                << recordingPath;
}

} // namespace korvanet
