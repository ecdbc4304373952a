#pragma once

#include <QDateTime>
#include <optional>
#include <vector>

namespace korvanet {

class ClockTimer;

// The program's only source of the current time. Tests set it; everything that
// decides by the time of day asks it instead of the system clock, and the waits
// that a test moves through instead of sitting them out are ClockTimers on it.
class Clock
{
public:
    Clock() = default;
    // A copy reads the same time; the timers stay with the clock they were made on.
    Clock(const Clock &other) : m_fixed(other.m_fixed) {}
    Clock &operator=(const Clock &other)
    {
        m_fixed = other.m_fixed;
        return *this;
    }

    QDateTime now() const
    {
        return m_fixed ? *m_fixed : QDateTime::currentDateTime();
    }

    // The same instant as now(), without the local time lookup that costs a look at
    // the system's zone file.
    qint64 msecsSinceEpoch() const
    {
        return m_fixed ? m_fixed->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    }

    // Holds the clock at `when`; the waits of ClockTimers started from now on end
    // only when the clock is advanced past them.
    void setNow(const QDateTime &when) { m_fixed = when; }
    bool held() const { return m_fixed.has_value(); }
    // Moves a held clock on, ending the waits of its ClockTimers that are over.
    void advance(qint64 seconds) { advanceMs(seconds * 1000); }
    void advanceMs(qint64 ms);
    void useSystemTime() { m_fixed.reset(); }

private:
    friend class ClockTimer;
    std::optional<QDateTime> m_fixed;
    std::vector<ClockTimer *> m_timers;
};

} // namespace korvanet
