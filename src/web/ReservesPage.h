#pragma once

#include "recording/ReservationFiles.h"
#include "tuner/PresetTable.h"

#include <QDate>
#include <QString>

#include <array>
#include <vector>

namespace korvanet {

// One row of the reservation list as the fixed-width font shows it: the first four
// columns padded with spaces to 18, 16, 16 and 13 Shift_JIS bytes, the last one as it
// is, then every pair of spaces turned into one full-width space. Not escaped.
QString ReservationRow(const QString &first, const QString &start, const QString &end,
                       const QString &station, const QString &title);

// The list value of a one-time line that names no start: "#" and the hex digits of
// its UTF-8 bytes (no comma, so several chosen values still split at commas).
QString UnparsedLineValue(const QString &line);

// The reservation page "reserves.asp": the booked reservations in file order, the
// form for a new one with `today` pre-selected (the year list runs from today's year
// over the nine after it), and the station names table when a name is set. Pure:
// the caller has applied the action and read the files already.
QString ReservesPageText(const std::vector<DayReservation> &oneTime, const std::vector<WeekReservation> &weekly,
                         const QDate &today, const std::array<QString, PresetCount> &stationNames);

} // namespace korvanet
