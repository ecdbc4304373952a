// The wake alarm on a fake RTC below a system root, in the time scale etc/adjtime
// gives the hardware clock, under a fixed time zone.
#include "TestSupport.h"

#include "power/RtcWakeAlarm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// The process's time zone while it lives.
class FixedTimeZone
{
public:
    // Records whether TZ was set and its old value. tzset() makes the C library take the new zone
    // at once.
    explicit FixedTimeZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~FixedTimeZone()
    {
        // An unset TZ and an empty one are different, so the two are restored differently.
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone twice.
    FixedTimeZone(const FixedTimeZone &) = delete;
    FixedTimeZone &operator=(const FixedTimeZone &) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};

// A system root with an RTC whose alarm attribute is a plain file.
struct FakeRoot
{
    FakeRoot()
    {
        QDir(dir.path()).mkpath(QStringLiteral("sys/class/rtc/rtc0"));
        QDir(dir.path()).mkpath(QStringLiteral("etc"));
        // alarm is declared after dir, so dir.path() exists when alarm is built. The empty file
        // gives set() an attribute to write into.
        writeFile(alarm.path(), "");
    }
    // nullopt leaves no file at all, which is not the same as an empty file.
    void writeAdjtime(const std::optional<QByteArray> &text) const
    {
        if (text)
            writeFile(QDir(dir.path()).filePath(QStringLiteral("etc/adjtime")), *text);
    }

    QTemporaryDir dir;
    RtcWakeAlarm alarm{dir.path()};
};

QDateTime localAt(const char *text)
{
    // Parsed as local time in whatever TZ is in force.
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy/MM/dd hh:mm"));
}

} // namespace

TEST(RtcWakeAlarm, IsWrittenInTheScaleTheHardwareClockKeeps)
{
    // adjtime's first two lines carry drift and calibration values the scale does not depend on;
    // the third line names the scale.
    const QByteArray calibration = "0.000000 1455000000 0.000000\n1455000000\n";
    const struct
    {
        const char *name;
        const char *zone;
        std::optional<QByteArray> adjtime; // nothing: no file
        const char *wake;                  // local time in `zone`
        qint64 written;
        const char *scale; // as the log names it
        bool warned;       // about the file
    } cases[] = {
        // 12:03 in Tokyo is 03:03 UTC; a local-time RTC shows 12:03 then.
        {"UTC", "Asia/Tokyo", calibration + "UTC\n", "2016/02/10 12:03", 1455073380, "UTC", false},
        {"LOCAL", "Asia/Tokyo", calibration + "LOCAL\n", "2016/02/10 12:03", 1455105780, "local time", false},
        {"LOCAL without a final newline", "Asia/Tokyo", calibration + "LOCAL", "2016/02/10 12:03", 1455105780,
         "local time", false},
        {"LOCAL with CR LF", "Asia/Tokyo", QByteArray("0.0 0 0\r\n0\r\nLOCAL\r\n"), "2016/02/10 12:03", 1455105780,
         "local time", false},
        {"LOCAL in summer time: the offset of the wake moment", "Europe/Berlin", calibration + "LOCAL\n",
         "2016/07/10 12:03", 1468152180, "local time", false},
        {"no adjtime", "Asia/Tokyo", std::nullopt, "2016/02/10 12:03", 1455073380, "UTC", false},
        {"empty adjtime", "Asia/Tokyo", QByteArray(), "2016/02/10 12:03", 1455073380, "UTC", false},
        {"no third line", "Asia/Tokyo", calibration, "2016/02/10 12:03", 1455073380, "UTC", false},
        {"malformed third line", "Asia/Tokyo", calibration + "localtime\n", "2016/02/10 12:03", 1455073380, "UTC",
         true},
        {"lower-case local is not LOCAL", "Asia/Tokyo", calibration + "local\n", "2016/02/10 12:03", 1455073380,
         "UTC", true},
        {"garbage", "Asia/Tokyo", QByteArray("\x01\x02\n\xff\n\xfe\xfd\n", 9), "2016/02/10 12:03", 1455073380, "UTC",
         true},
    };
    for (const auto &c : cases) {
        // The zone, the root and the log capture are all new for each case and are undone at the
        // end of it.
        const FixedTimeZone zone(c.zone);
        FakeRoot root;
        root.writeAdjtime(c.adjtime);
        LogCapture log("power");
        root.alarm.set(localAt(c.wake));

        // The value is written in decimal with a trailing newline.
        EXPECT_EQ(readFile(root.alarm.path()), QByteArray::number(c.written) + '\n') << c.name;
        const QStringList set = log.lines().filter(QStringLiteral("wake alarm set for"));
        ASSERT_EQ(set.size(), 1) << c.name << ": " << log.lines().join('|').toStdString();
        EXPECT_TRUE(set.first().contains(QLatin1String(c.wake))) << c.name << ": " << set.first().toStdString();
        EXPECT_TRUE(set.first().contains(QStringLiteral("the RTC keeps %1,").arg(QLatin1String(c.scale))))
            << c.name << ": " << set.first().toStdString();
        // "as there is no" appears only when the adjtime file is absent; an empty file does not
        // count as missing.
        EXPECT_EQ(set.first().contains(QStringLiteral("as there is no")), !c.adjtime) << c.name;
        // A warning comes only when a third line is present and is neither UTC nor LOCAL. A
        // missing third line falls back to UTC without one.
        EXPECT_EQ(log.count(QStringLiteral("rather than UTC or LOCAL")), c.warned ? 1 : 0)
            << c.name << ": " << log.lines().join('|').toStdString();
    }
}

TEST(RtcWakeAlarm, AnAlarmTheKernelDropsIsNotLoggedAsSet)
{
    // The kernel takes an alarm that is not ahead of the RTC's clock without an error
    // and reads back empty; /dev/null behaves the same way.
    const FixedTimeZone zone("Asia/Tokyo");
    FakeRoot root;
    QFile::remove(root.alarm.path());
    // Through a link to /dev/null the write succeeds but reads back empty, like an alarm the
    // kernel drops.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), root.alarm.path()));
    LogCapture log("power");
    root.alarm.set(localAt("2016/02/10 12:03"));
    EXPECT_EQ(log.count(QStringLiteral("wake alarm set")), 0) << log.lines().join('|').toStdString();
    const QStringList dropped =
        log.lines().filter(QStringLiteral("the RTC dropped the wake alarm for 2016/02/10 12:03"));
    ASSERT_EQ(dropped.size(), 1) << log.lines().join('|').toStdString();
    // With no adjtime file, the dropped alarm is reported in the UTC scale.
    EXPECT_TRUE(dropped.first().contains(QStringLiteral("the RTC keeps UTC,"))) << dropped.first().toStdString();
}

TEST(RtcWakeAlarm, AFailedWriteIsNotLoggedAsSet)
{
    FakeRoot root;
    // The directory exists but the attribute does not, and set() does not create it.
    QFile::remove(root.alarm.path()); // the alarm attribute is never created
    LogCapture log("power");
    root.alarm.set(localAt("2016/02/10 12:03"));
    EXPECT_FALSE(QFile::exists(root.alarm.path()));
    EXPECT_EQ(log.count(QStringLiteral("wake alarm set")), 0) << log.lines().join('|').toStdString();
    // The failure is logged once, as a failure to write 0, and nothing is logged as set.
    EXPECT_EQ(log.count(QStringLiteral("cannot write 0 to")), 1) << log.lines().join('|').toStdString();
}
