#pragma once

#include "settings/SettingsStore.h"

#include <QDateTime>
#include <QString>

namespace korvanet {

// One recording's record in recorded.ini: the section is the recording file's name
// (see RecordedSectionName), its keys the start, the station and the title. The
// key spellings and the start's format live here only.
struct RecordedEntry
{
    QString start;   // the minute the recording began, as MinuteText
    QString station; // the preset key and the station's name, as StationWithName
    QString title;   // the reservation's title; empty for a manual recording

    // The record of a recording that begins at `when`.
    static RecordedEntry StartedAt(const QDateTime &when, QString station, QString title);

    // Each value empty when the section or its key is missing.
    static RecordedEntry Read(const SettingsStore &store, const QString &section);
    static RecordedEntry Read(const ProfileSnapshot &recorded, const QString &section);
    // Start, Station and Title in this order; false when a write failed.
    bool Write(SettingsStore &store, const QString &section) const;
    static bool Remove(SettingsStore &store, const QString &section);

    bool isEmpty() const { return start.isEmpty() && station.isEmpty() && title.isEmpty(); }
    // Invalid when Start holds no minute.
    QDateTime startTime() const;

    bool operator==(const RecordedEntry &) const = default;
};

} // namespace korvanet
