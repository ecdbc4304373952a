#include "app/ProgramPlaces.h"

#include <QDir>
#include <QFileInfo>

namespace korvanet {

ProgramPlaces LocateProgramPlaces(const QString &home, const QString &executableFolder,
                                  const QString &configHome)
{
    const QDir beside(executableFolder);
    const QString shared = QDir::cleanPath(beside.filePath(QStringLiteral("../share/korvanet")));
    // A build folder has help/ beside the executable; an installed program has it
    // below share/. Neither: keep the old rule, so a copied executable still runs.
    const bool installed = !QFileInfo::exists(beside.filePath(QStringLiteral("help")))
                           && QFileInfo::exists(QDir(shared).filePath(QStringLiteral("help")));
    const QDir data(installed ? shared : beside.absolutePath());
    ProgramPlaces places;
    places.installed = installed;
    places.helpFolder = data.filePath(QStringLiteral("help"));
    places.profileFolder = data.filePath(QStringLiteral("profiles"));
    if (!home.isEmpty())
        places.programFolder = QDir(home).absolutePath();
    else if (installed)
        places.programFolder = QDir(configHome).filePath(QStringLiteral("korvanet"));
    else
        places.programFolder = beside.absolutePath();
    return places;
}

QString ExecutableFolder()
{
    // Known before any application object exists, for the commands that need none.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString ConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::home().filePath(QStringLiteral(".config"));
}

} // namespace korvanet
