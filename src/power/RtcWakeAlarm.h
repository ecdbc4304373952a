#pragma once

#include <QDateTime>
#include <QString>

namespace korvanet {

// The real-time clock's wake alarm, `sys/class/rtc/rtc0/wakealarm` below the system
// root: what wakes the computer for the next reservation. The kernel refuses a new
// alarm while one is set, so every change clears it first. Main thread; the writes
// go to sysfs and return at once.
class RtcWakeAlarm
{
public:
    explicit RtcWakeAlarm(const QString &sysroot);

    const QString &path() const { return m_path; }

    // Sets the alarm to `wake` (local time of the clock), or only clears it when
    // `wake` is invalid. A failure is logged, never shown.
    void set(const QDateTime &wake) const;

private:
    bool write(const QByteArray &value) const;

    QString m_path;
};

} // namespace korvanet
