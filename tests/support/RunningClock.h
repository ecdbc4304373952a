#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QTimer>

namespace korvanet::test {

// Keeps a test's Clock running with the wall clock, shifted so that it read `start`
// when made: a test can begin a few seconds before a minute turns instead of waiting
// for the wall clock's next minute. The Clock is set on the thread that runs the
// program's logic (the test's), every 20 ms, so it never jumps by more than that.
class RunningClock
{
public:
    RunningClock(Clock &clock, const QDateTime &start)
        : m_clock(clock), m_shiftMs(QDateTime::currentDateTime().msecsTo(start))
    {
        set();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { set(); });
        m_timer.start();
    }
    ~RunningClock() { m_clock.useSystemTime(); }
    RunningClock(const RunningClock &) = delete;
    RunningClock &operator=(const RunningClock &) = delete;

private:
    void set() { m_clock.setNow(QDateTime::currentDateTime().addMSecs(m_shiftMs)); }

    Clock &m_clock;
    qint64 m_shiftMs;
    QTimer m_timer;
};

} // namespace korvanet::test
