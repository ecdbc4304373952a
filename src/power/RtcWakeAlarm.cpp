/*
 * Reads how the hardware clock keeps time, turns a wake moment into the number the kernel's
 * wakealarm attribute takes, and writes it. set clears the alarm, writes the new value, then reads
 * the attribute back to learn whether the kernel kept it. Each step logs its own outcome, and set
 * stops at the first failed write. Both paths are fixed below the system root when the object is
 * built, and the adjtime file is read again at every set.
 */
#include "power/RtcWakeAlarm.h"

#include "base/Log.h"
#include "base/MinuteText.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace korvanet {

// A missing file gives UTC without a word, and an unreadable one gives UTC with a warning. Only a
// third line that is exactly "LOCAL" after trimming gives Local; fewer than three lines or an
// empty third line also mean UTC.
RtcScale ReadRtcScale(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return RtcScale::Utc;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPower).noquote() << "cannot read" << path << ":" << file.errorString()
                                     << "(the RTC is taken to keep UTC)";
        return RtcScale::Utc;
    }
    // Three short lines; more is not adjtime's.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    const QByteArray third = lines.size() > 2 ? lines.at(2).trimmed() : QByteArray();
    if (third == "LOCAL")
        return RtcScale::Local;
    if (!third.isEmpty() && third != "UTC") {
        // At most 40 bytes are shown, and any byte outside printable ASCII becomes '?', so the
        // warning stays one readable line.
        QByteArray shown = third.left(40);
        for (char &c : shown) {
            if (uchar(c) < 0x20 || uchar(c) > 0x7e)
                c = '?';
        }
        qCWarning(lcPower).noquote() << "the third line of" << path << "is" << QString::fromLatin1('"' + shown + '"')
                                     << "rather than UTC or LOCAL (the RTC is taken to keep UTC, as hwclock does)";
    }
    return RtcScale::Utc;
}

// Example at UTC+9 with a wake of 07:00 local: UTC gives the epoch seconds of 22:00 UTC the day
// before. Local gives the seconds of 07:00 UTC on the same date, which is 32400 more.
qint64 RtcAlarmSeconds(const QDateTime &wake, RtcScale scale)
{
    if (scale == RtcScale::Utc)
        return wake.toSecsSinceEpoch();
    const QDateTime local = wake.toLocalTime();
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

// QDir::filePath joins the relative paths to the root, so a sysroot of "/" points at the live
// sysfs and etc.
RtcWakeAlarm::RtcWakeAlarm(const QString &sysroot)
    : m_path(QDir(sysroot).filePath(QStringLiteral("sys/class/rtc/rtc0/wakealarm"))),
      m_adjtimePath(QDir(sysroot).filePath(QStringLiteral("etc/adjtime")))
{
}

// Writing "0" comes first because a new alarm is refused while one is set. If that clear fails,
// nothing more is tried.
void RtcWakeAlarm::set(const QDateTime &wake) const
{
    if (!write("0"))
        return;
    // An invalid moment means no reservation is left, so the alarm stays cleared.
    if (!wake.isValid()) {
        qCInfo(lcPower) << "wake alarm cleared: no reservation left";
        return;
    }
    const RtcScale scale = ReadRtcScale(m_adjtimePath);
    const QByteArray value = QByteArray::number(RtcAlarmSeconds(wake, scale));
    if (!write(value))
        return;
    const QString when = MinuteText(wake.toLocalTime());
    // The message names where the scale came from: "per <path>" when the file exists, "as there is
    // no <path>" otherwise.
    const QString source = QFile::exists(m_adjtimePath) ? QStringLiteral("per") : QStringLiteral("as there is no");
    const QString written = QStringLiteral("(the RTC keeps %1, %2 %3; written %4)")
                                .arg(scale == RtcScale::Local ? QStringLiteral("local time") : QStringLiteral("UTC"),
                                     source, m_adjtimePath, QString::fromLatin1(value));
    // The kernel takes an alarm that is not ahead of the RTC's own clock without an
    // error and drops it: the attribute then reads back empty.
    QString error;
    const std::optional<QByteArray> taken = readBack(error);
    if (!taken) {
        qCWarning(lcPower).noquote() << "wake alarm for" << when << written << "cannot be read back from" << m_path
                                     << ":" << error << "(whether the computer wakes is not known)";
    } else if (taken->isEmpty()) {
        qCWarning(lcPower).noquote() << "the RTC dropped the wake alarm for" << when << written
                                     << "as not ahead of its clock; the computer will not wake for the next"
                                        " reservation"
                                     << QStringLiteral("(check the third line of %1)").arg(m_adjtimePath);
    } else if (*taken != value) {
        qCInfo(lcPower).noquote() << "wake alarm set for" << when << written << "and the RTC reads back" << *taken;
    } else {
        qCInfo(lcPower).noquote() << "wake alarm set for" << when << written;
    }
}

// ExistingOnly makes the open fail rather than create an ordinary file where the attribute is
// absent. A short write also fails; "0" goes out as 2 bytes with its newline.
bool RtcWakeAlarm::write(const QByteArray &value) const
{
    // One write per value, as the attribute expects; never creates the file.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly | QIODevice::Unbuffered)
        || file.write(value + '\n') != value.size() + 1) {
        qCWarning(lcPower).noquote() << "cannot write" << value << "to" << m_path << ":" << file.errorString()
                                     << "(the computer will not wake for the next reservation;"
                                        " see the README on the wake alarm's group)";
        return false;
    }
    return true;
}

// At most 64 bytes are read. `error` is filled only when the open fails; a failed read returns an
// empty array, which set takes as a dropped alarm.
std::optional<QByteArray> RtcWakeAlarm::readBack(QString &error) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return std::nullopt;
    }
    return file.read(64).trimmed();
}

} // namespace korvanet
