/*
 * Keeps a relay's unsent frames with their arrival times and a running byte total; push trims the
 * oldest entries and takeAll empties the queue.
 */
#include "encoder/RelayFrameQueue.h"

namespace korvanet {
namespace {

qsizetype sizeOf(const StreamPage &frame)
{
    return frame.bytes ? frame.bytes->size() : 0;
}

} // namespace

void RelayFrameQueue::push(const StreamPage &frame, TimePoint arrived)
{
    m_entries.push_back({frame, arrived});
    m_bytes += sizeOf(frame);
    // The size() > 1 test keeps the newest frame even when it alone exceeds MaxBytes; age is
    // measured from the new frame's arrival time, not from the clock.
    while (m_entries.size() > 1 && (arrived - m_entries.front().arrived > MaxAge || m_bytes > MaxBytes))
        dropFront();
}

std::deque<StreamPage> RelayFrameQueue::takeAll()
{
    std::deque<StreamPage> frames;
    for (Entry &entry : m_entries)
        frames.push_back(std::move(entry.frame));
    m_entries.clear();
    m_bytes = 0;
    return frames;
}

void RelayFrameQueue::dropFront()
{
    m_bytes -= sizeOf(m_entries.front().frame);
    m_entries.pop_front();
}

} // namespace korvanet
