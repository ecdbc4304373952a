#pragma once

#include "encoder/StreamPage.h"

#include <chrono>
#include <deque>

namespace korvanet {

// The frames a relay has not sent yet, oldest first, aged by when they arrived. The
// frames' own timestamps start again at 0 with every encoding run, so they cannot
// say which frame is old; the arrival time on the monotonic clock always can.
// Holds at most `MaxAge` of frames (the newest frame always), and never more than
// `MaxBytes`. A value without locks: its owner guards it.
class RelayFrameQueue
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Live audio for a server that comes back, not a backlog.
    static constexpr std::chrono::milliseconds MaxAge{5000};
    // Over five times the MaxAge of the highest bit rate (320 kbps): a bound that
    // holds even for frames that all arrive at once.
    static constexpr qsizetype MaxBytes = 1024 * 1024;

    void push(const StreamPage &frame, TimePoint arrived);
    // Everything queued; the queue is empty after.
    std::deque<StreamPage> takeAll();

    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    qsizetype bytes() const { return m_bytes; }

private:
    struct Entry
    {
        StreamPage frame;
        TimePoint arrived;
    };

    void dropFront();

    std::deque<Entry> m_entries;
    qsizetype m_bytes = 0;
};

} // namespace korvanet
