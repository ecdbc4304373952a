#pragma once

#include <QList>
#include <QString>

namespace korvanet {

// One file of the recording folder, with what recorded.ini says of it (empty when
// it says nothing).
struct RecordingRow
{
    QString fileName;
    QString start;
    QString station;
    QString title;
};

// The recorded files page "filelist.asp": a row per file with a box to tick, a link
// through the /Files route and the file's start, station and title; the delete
// button only when there are rows. Pure: the caller has deleted and listed.
QString FileListPageText(const QList<RecordingRow> &rows);

} // namespace korvanet
