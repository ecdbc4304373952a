#pragma once

#include <QString>

namespace korvanet {

// Where the program keeps its files and finds what it ships.
struct ProgramPlaces
{
    QString programFolder; // setting.ini, recorded.ini, the reservation files
    QString helpFolder;    // the help pages
    QString profileFolder; // the quality profiles shipped with the program
    bool installed = false;
};

// A program run from its build or an unpacked folder finds help/ beside itself and
// keeps its files there too; an installed one (bin/ beside share/korvanet/) cannot
// write to a system folder, so it keeps them in `configHome`/korvanet. `home`
// (--home) wins over both. `configHome` is $XDG_CONFIG_HOME or ~/.config.
ProgramPlaces LocateProgramPlaces(const QString &home, const QString &executableFolder,
                                  const QString &configHome);

// The folder of the running executable.
QString ExecutableFolder();

// $XDG_CONFIG_HOME when it names an absolute path, else ~/.config.
QString ConfigHome();

} // namespace korvanet
