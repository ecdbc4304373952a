#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace korvanet {

// A reservation the reservation page's form asks to add, its fields as sent.
struct ReservationForm
{
    QString kind;                   // R1: "Single" (one-time) or "Everyweek"
    QString year, month, date;      // one-time only: "2016", "02", "10"
    QString hour, min, hourE, minE; // "00" … "23", "00" … "59"
    QStringList days;               // D0 … D6, Sunday first: "ON" chooses the day
    QString stationCode;            // R2: "V1" … "V16"
    QString title;                  // T1
};

// A reservation that meets every rule, as the line of its file holds it.
struct NewReservation
{
    enum class Kind { OneTime, Weekly };
    Kind kind = Kind::OneTime;
    // One-time: start and end as MinuteText (an end before the start is on the next
    // day), the preset key. Weekly: the day letters, start and end as TimeOfDayText,
    // the preset key.
    QStringList fields;
    QString title; // without quotes, commas or control characters
};

// The one place a new reservation is judged: only numbers as the form's selects
// offer them, a one-time date in this year or the nine after it that the calendar
// has, at least one day of the week, a preset, an end other than the start. The
// title loses what would break its line. Nothing when refused; the reason is logged.
std::optional<NewReservation> CheckNewReservation(const ReservationForm &form, int thisYear);

} // namespace korvanet
