#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace korvanet {

// How the hardware clock keeps time. The third line of etc/adjtime says "UTC" or
// "LOCAL" (local time is usual where Windows shares the disk); no file, no third
// line or anything else there means UTC, as hwclock and systemd read it.
enum class RtcScale { Utc, Local };

// The scale the adjtime file at `path` gives; a third line that says neither is logged.
RtcScale ReadRtcScale(const QString &path);

// The wake alarm's value for `wake` on a clock of `scale`: epoch seconds for UTC; for
// local time, the wall time of that moment here counted as if it were UTC, which is
// what such a clock will show then.
qint64 RtcAlarmSeconds(const QDateTime &wake, RtcScale scale);

// The real-time clock's wake alarm, `sys/class/rtc/rtc0/wakealarm` below the system
// root: what wakes the computer for the next reservation. The kernel refuses a new
// alarm while one is set, so every change clears it first. Main thread; the reads
// and writes go to sysfs and `etc/adjtime` below the same root and return at once.
class RtcWakeAlarm
{
public:
    explicit RtcWakeAlarm(const QString &sysroot);

    const QString &path() const { return m_path; }

    // Sets the alarm to `wake` (local time or UTC alike), or only clears it when `wake` is
    // invalid. A failure is logged, never shown.
    void set(const QDateTime &wake) const;

private:
    bool write(const QByteArray &value) const;
    // The attribute's text, trimmed; nothing when it cannot be read.
    std::optional<QByteArray> readBack(QString &error) const;

    QString m_path;
    QString m_adjtimePath;
};

} // namespace korvanet
