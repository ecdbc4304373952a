#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace korvanet {

// The moment the computer must wake for the next reservation.
struct ResumePlan
{
    // The wake moment, or NoResume when no reservation is left.
    QDateTime NextResume;
    // NextResume as "M/d/yyyy" and "hh:mm"; both empty when no reservation is left.
    QString ResumeDate;
    QString ResumeTime;

    bool planned() const { return !ResumeDate.isEmpty(); }
};

// What NextResume holds when nothing is reserved: far enough ahead that every
// caller's "at least 2 minutes from now" holds.
QDateTime NoResume();

// The earliest start among the one-time lines (past ones included) and the next
// occurrence of each weekly line, moved `before` minutes earlier ("" counts as 3).
// Pure: the lines are the two reservation files' lines, `now` the clock's time.
ResumePlan GetNearestResumeDate(const QStringList &dayLines, const QStringList &weekLines, const QDateTime &now,
                                const QString &before);

} // namespace korvanet
