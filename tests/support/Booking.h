#pragma once

#include "recording/NewReservation.h"
#include "recording/ReservationFiles.h"

namespace korvanet::test {

// Books as the reservation page does: through CheckNewReservation into the file.
// `date` "yyyy/MM/dd" (its year counts as this year), `from` and `to` "hh:mm".
inline bool bookOneTime(ReservationFiles &files, const QString &date, const QString &from, const QString &to,
                        const QString &stationCode, const QString &title = {})
{
    const ReservationForm form{QStringLiteral("Single"), date.left(4),   date.mid(5, 2), date.mid(8, 2),
                               from.left(2),             from.mid(3, 2), to.left(2),     to.mid(3, 2),
                               {},                       stationCode,    title};
    const auto reservation = CheckNewReservation(form, date.left(4).toInt());
    return reservation && files.Add(*reservation);
}

// `days`: the seven day boxes, Sunday first, "ON" or empty.
inline bool bookWeekly(ReservationFiles &files, const QStringList &days, const QString &from, const QString &to,
                       const QString &stationCode, const QString &title = {})
{
    const ReservationForm form{QStringLiteral("Everyweek"), {}, {}, {}, from.left(2), from.mid(3, 2), to.left(2),
                               to.mid(3, 2), days, stationCode, title};
    const auto reservation = CheckNewReservation(form, 0);
    return reservation && files.Add(*reservation);
}

} // namespace korvanet::test
