/*
 * Turns the next reservation's start into a wake moment some minutes earlier, plus that moment's
 * date and time as text.
 */
#include "power/ResumeDate.h"

#include "base/MinuteText.h"

namespace korvanet {

QDateTime NoResume()
{
    return QDateTime(QDate(2099, 12, 31), QTime(23, 59));
}

ResumePlan PlanResume(const std::optional<QDateTime> &start, const QString &before)
{
    if (!start)
        return {NoResume(), {}, {}};
    // Text that is not a number gives 0 through toInt; "5" moves the wake 300 seconds before the
    // start.
    const int minutes = before.isEmpty() ? 3 : before.trimmed().toInt();
    const QDateTime wake = start->addSecs(-60LL * minutes);
    return {wake, wake.toString(QStringLiteral("M/d/yyyy")), TimeOfDayText(wake)};
}

} // namespace korvanet
