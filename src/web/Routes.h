#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// Every page and stream the program answers, by file name: the dispatch, the links
// and forms of the pages, the addresses the console and the windows open take
// their names from here.
namespace PageName {
inline const QString Control = QStringLiteral("default.asp");
inline const QString Preset = QStringLiteral("preset.asp");
inline const QString Reserves = QStringLiteral("reserves.asp");
inline const QString FileList = QStringLiteral("filelist.asp");
inline const QString Listen = QStringLiteral("listen.html");
} // namespace PageName

namespace StreamName {
// On the web port: the listening page's player.
inline const QString Listen = QStringLiteral("listen.mp3");
// On the streaming port: the live stream, whatever path a player asks for.
inline const QString Live = QStringLiteral("default.asf");
} // namespace StreamName

inline const QStringList PageNames = {PageName::Control, PageName::Preset, PageName::Reserves, PageName::FileList,
                                      PageName::Listen};
inline const QStringList StreamNames = {StreamName::Listen, StreamName::Live};

// The absolute path of a page or stream: "/" and its name.
inline QString RoutePath(const QString &name)
{
    return QLatin1Char('/') + name;
}

} // namespace korvanet
