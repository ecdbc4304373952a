#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace korvanet {

// The moment the computer must wake for the next reservation.
struct ResumePlan
{
    // The wake moment, or NoResume when no reservation is left.
    QDateTime NextResume;
    // NextResume as "M/d/yyyy" and TimeOfDayText; both empty when no reservation is left.
    QString ResumeDate;
    QString ResumeTime;

    bool planned() const { return !ResumeDate.isEmpty(); }
};

// What NextResume holds when nothing is reserved: far enough ahead that every
// caller's "at least 2 minutes from now" holds.
QDateTime NoResume();

// The wake moment for a recording that starts at `start`, `before` minutes earlier
// ("" counts as 3); no plan without a start. Pure.
ResumePlan PlanResume(const std::optional<QDateTime> &start, const QString &before);

} // namespace korvanet
