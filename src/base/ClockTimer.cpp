#include "base/ClockTimer.h"

#include "base/Clock.h"

#include <algorithm>

namespace korvanet {

ClockTimer::ClockTimer(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockTimer::fire);
    m_clock.m_timers.push_back(this);
}

ClockTimer::~ClockTimer()
{
    std::erase(m_clock.m_timers, this);
}

void ClockTimer::start(int ms)
{
    m_interval = ms;
    start();
}

void ClockTimer::start()
{
    stop();
    if (m_clock.held()) {
        m_deadline = m_clock.msecsSinceEpoch() + m_interval;
        return;
    }
    m_timer.setSingleShot(m_singleShot);
    m_timer.start(m_interval);
}

void ClockTimer::stop()
{
    m_timer.stop();
    m_deadline.reset();
}

void ClockTimer::clockMoved(qint64 nowMs)
{
    if (!m_deadline || *m_deadline > nowMs)
        return;
    // Like a QTimer that was kept waiting: one tick, the next one an interval later.
    m_deadline = m_singleShot ? std::nullopt : std::optional<qint64>(nowMs + m_interval);
    fire();
}

void Clock::advanceMs(qint64 ms)
{
    if (!m_fixed)
        return;
    m_fixed = m_fixed->addMSecs(ms);
    const qint64 now = m_fixed->toMSecsSinceEpoch();
    // A timeout may start or delete timers: only those that were there before are asked.
    const std::vector<ClockTimer *> timers = m_timers;
    for (ClockTimer *timer : timers) {
        if (std::find(m_timers.begin(), m_timers.end(), timer) != m_timers.end())
            timer->clockMoved(now);
    }
}

void ClockTimer::fire()
{
    Q_EMIT timeout();
}

} // namespace korvanet
