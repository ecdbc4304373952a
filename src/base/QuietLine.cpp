/*
 * Counts every event but lets a line through at most once per interval. The single-shot timer
 * marks the quiet span, and the count is reset each time a line is allowed.
 */
#include "base/QuietLine.h"

#include <utility>

namespace korvanet {

QuietLine::QuietLine(std::chrono::milliseconds interval)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(interval);
}

std::optional<int> QuietLine::next()
{
    ++m_events;
    if (m_quiet.isActive())
        return std::nullopt;
    m_quiet.start();
    return std::exchange(m_events, 0);
}

} // namespace korvanet
