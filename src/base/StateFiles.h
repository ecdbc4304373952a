#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// The names of the files the program keeps in its folder. Every writer takes its name
// from here and the file route refuses every name of StateFileNames, so a file
// renamed here stays out of the web's reach.
namespace StateFile {
inline const QString Setting = QStringLiteral("setting.ini");
inline const QString Recorded = QStringLiteral("recorded.ini");
inline const QString Registry = QStringLiteral("registry.ini");
inline const QString ReserveDay = QStringLiteral("reserve_day.dat");
inline const QString ReserveWeek = QStringLiteral("reserve_week.dat");
inline const QString InstanceLock = QStringLiteral("korvanet.lock");
inline const QString ConverterLog = QStringLiteral("Mp3Forge.log");
} // namespace StateFile

inline const QStringList StateFileNames = {StateFile::Setting,    StateFile::Recorded,     StateFile::ReserveDay,
                                           StateFile::ReserveWeek, StateFile::Registry,     StateFile::InstanceLock,
                                           StateFile::ConverterLog};

// The folder of the HTTPS port's own key and certificate. The file route serves nothing
// inside it, nor the owner's own key file, however they are asked for.
namespace StateFolder {
inline const QString Tls = QStringLiteral("tls");
} // namespace StateFolder

// The program and its converter, which may lie in the program folder too.
inline const QString ProgramExecutable = QStringLiteral("korvanet");
inline const QString ConverterExecutable = QStringLiteral("Mp3Forge");
inline const QStringList ExecutableNames = {ProgramExecutable, ConverterExecutable};

} // namespace korvanet
