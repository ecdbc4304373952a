#include "power/RtcWakeAlarm.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>

namespace korvanet {

RtcWakeAlarm::RtcWakeAlarm(const QString &sysroot)
    : m_path(QDir(sysroot).filePath(QStringLiteral("sys/class/rtc/rtc0/wakealarm")))
{
}

void RtcWakeAlarm::set(const QDateTime &wake) const
{
    if (!write("0"))
        return;
    if (!wake.isValid()) {
        qCInfo(lcPower) << "wake alarm cleared: no reservation left";
        return;
    }
    if (write(QByteArray::number(wake.toSecsSinceEpoch())))
        qCInfo(lcPower).noquote() << "wake alarm set for" << wake.toString(QStringLiteral("yyyy/MM/dd hh:mm"));
}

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

} // namespace korvanet
