#pragma once

#include "power/PowerController.h"
#include "recording/BookedWindow.h"
#include "recording/ReservationFiles.h"

namespace korvanet {

// Tells power the next start from the two reservation files as they stand.
class ReservationCalendar final : public RecordingCalendar
{
public:
    explicit ReservationCalendar(const ReservationFiles &files) : m_files(files) {}

    std::optional<QDateTime> nextRecordingStart(const QDateTime &now) const override
    {
        return NearestStart(m_files.DayLines(), m_files.WeekLines(), now);
    }

private:
    const ReservationFiles &m_files;
};

} // namespace korvanet
