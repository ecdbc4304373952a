#pragma once

#include <QDateTime>
#include <QString>

namespace korvanet {

// The date-time part of a recording file name, e.g. "2016-02-10_21h05m_".
QString Fdate(const QDateTime &now);

// `name` when no file of that name is in `folder`; otherwise the text before the
// first "." of the name, "-", n and ".wma" for the first n = 2, 3, … that is free.
// A ".mp3.wma" name is also taken while its ".mp3" exists (a link counts, too).
QString UniqueRecordingName(const QString &folder, const QString &name);

// The recorded.ini section of a recording file: a ".mp3.wma" file is listed under
// the name its conversion will have (without the final ".wma").
QString RecordedSectionName(const QString &fileName);

// The `Station` value of a record: the preset key, followed by "(" name ")" when
// the preset has a station name.
QString StationWithName(const QString &presetKey, const QString &stationName);
} // namespace korvanet
