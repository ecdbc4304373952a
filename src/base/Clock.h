#pragma once

#include <QDateTime>
#include <optional>

namespace korvanet {

// The program's only source of the current time. Tests set it; everything that
// decides by the time of day asks it instead of the system clock.
class Clock
{
public:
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

    void setNow(const QDateTime &when) { m_fixed = when; }
    void advance(qint64 seconds)
    {
        if (m_fixed)
            m_fixed = m_fixed->addSecs(seconds);
    }
    void useSystemTime() { m_fixed.reset(); }

private:
    std::optional<QDateTime> m_fixed;
};

} // namespace korvanet
