// The headless program killed (SIGKILL) at random moments while reservations are
// booked through the reservation page, and started again on the same folder.
#include "CoreFixture.h"
#include "TestSupport.h"

#include "recording/ReservationFiles.h"
#include "settings/SettingsStore.h"
#include "base/ShiftJis.h"
#include "web/PasswordHash.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

using namespace korvanet;
using namespace korvanet::test;

namespace {

class HeadlessProgram
{
public:
    // The log goes to a file: a pipe nobody reads during a burst would stall the program.
    HeadlessProgram(const QString &home, const QString &sysroot) : m_logPath(QDir(sysroot).filePath("log"))
    {
        QFile::remove(m_logPath);
        process.setStandardErrorFile(m_logPath);
        flushProgramFiles();
        process.start(buildDir() + QStringLiteral("/korvanet"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), home, QStringLiteral("--sysroot"), sysroot});
    }
    ~HeadlessProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool waitForLog(const QByteArray &text)
    {
        const auto seen = [&] {
            log = readFile(m_logPath);
            return log.contains(text);
        };
        return waitUntil([&] { return seen() || process.state() == QProcess::NotRunning; }, 15000) && seen();
    }
    void kill()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
    QProcess process;
    QByteArray log;

private:
    QString m_logPath;
};

// The lines of a reservation file; false when it is cut (no CR LF at its end) or a
// line does not parse.
bool wholeLines(const QString &path, bool week, QByteArrayList &lines)
{
    const QByteArray bytes = readFile(path);
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        return false;
    lines = bytes.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines) {
        line.chop(1); // CR
        const QString text = fromShiftJis(line);
        if (week ? ParseWeekLine(text).start.isEmpty() : ParseDayLine(text).start.isEmpty())
            return false;
    }
    return true;
}

// Either what was there before or that with the one booking in flight added.
void expectOldOrNew(const QByteArrayList &before, const QByteArrayList &now)
{
    EXPECT_GE(now.size(), before.size());
    EXPECT_LE(now.size(), before.size() + 1);
    for (const QByteArray &line : before)
        EXPECT_TRUE(now.contains(line)) << line.constData();
}

// Booking `n`: one-time ones on days of next year, weekly ones an hour each; none overlaps.
QByteArray booking(int n)
{
    // "追加" in Shift_JIS, percent-encoded as a browser sends it.
    const QByteArray add = "&T1=burst&B1=%92%C7%89%C1";
    const auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    if (n % 2 == 0) {
        const QDate day = QDate(QDate::currentDate().year() + 1, 1, 1).addDays(n / 2);
        return "R1=Single&Year=" + QByteArray::number(day.year()) + "&Month=" + two(day.month()) + "&Date="
               + two(day.day()) + "&Hour=08&Min=00&HourE=09&MinE=00&R2=V2" + add;
    }
    const int slot = n / 2; // day and hour of the week
    return "R1=Everyweek&D" + QByteArray::number(slot % 7) + "=ON&Hour=" + two(slot / 7 % 24)
           + "&Min=30&HourE=" + two(slot / 7 % 24) + "&MinE=45&R2=V3" + add;
}

QByteArray postRequest(quint16 port, const QByteArray &body)
{
    return "POST /reserves.asp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
           + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + basicAuthorization("radio", "secret") + "\r\n\r\n" + body;
}

TEST(KilledProgram, EveryFileIsWholeAndTheNextStartTakesOverTheLock)
{
    ASSERT_FALSE(buildDir().isEmpty());
    QTemporaryDir home;
    QTemporaryDir sysroot; // no receiver
    const quint16 port = unusedPort();
    {
        SettingsStore store(home.path());
        store.WriteSetting("UPnP", "Active", "0");
        store.WriteSetting("Program", "Started", "1");
        store.WriteSetting("Device", "Version", "1");
        store.WriteSetting("WebServer", "Port", QString::number(port));
        store.WriteSetting("Streaming", "Port", QString::number(unusedPort()));
        store.WriteSetting("Auth", "User", "radio");
        store.WriteSetting("Auth", "Pass", "secret");
    }
    const QString dayPath = QDir(home.path()).filePath("reserve_day.dat");
    const QString weekPath = QDir(home.path()).filePath("reserve_week.dat");
    const QString lockPath = QDir(home.path()).filePath("korvanet.lock");

    std::mt19937 random(20261213); // fixed: a failure comes back on the next run
    int next = 0;
    qsizetype dayBooked = 0;  // one-time bookings answered so far
    qsizetype weekBooked = 0; // weekly ones
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        HeadlessProgram program(home.path(), sysroot.path());
        ASSERT_TRUE(program.waitForLog("[app] started\n")) << program.log.constData();

        // Bookings answered; the writer saves them on its own thread, and whatever it has
        // written at any moment is whole.
        const int answered = std::uniform_int_distribution<int>(0, 10)(random);
        QByteArrayList day;
        QByteArrayList week;
        for (int i = 0; i < answered; ++i) {
            const int n = next++;
            const QByteArray answer = httpExchange(port, postRequest(port, booking(n)));
            ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(200).constData();
            ++(n % 2 == 0 ? dayBooked : weekBooked);
            ASSERT_TRUE(wholeLines(dayPath, false, day));
            ASSERT_TRUE(wholeLines(weekPath, true, week));
        }
        // Those reach the disk: they are what the one in flight is measured against.
        ASSERT_TRUE(waitUntil([&] {
            return wholeLines(dayPath, false, day) && wholeLines(weekPath, true, week) && day.size() == dayBooked
                && week.size() == weekBooked;
        }, 10000)) << day.size() << " of " << dayBooked << ", " << week.size() << " of " << weekBooked;
        // One more in flight when the kill comes, some time into it.
        QTcpSocket inFlight;
        inFlight.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(inFlight.waitForConnected(5000));
        const int inFlightBooking = next++;
        inFlight.write(postRequest(port, booking(inFlightBooking)));
        ASSERT_TRUE(inFlight.waitForBytesWritten(5000));
        program.process.waitForFinished(std::uniform_int_distribution<int>(0, 30)(random));
        program.kill();

        QByteArrayList dayNow;
        QByteArrayList weekNow;
        EXPECT_TRUE(wholeLines(dayPath, false, dayNow)) << readFile(dayPath).constData();
        EXPECT_TRUE(wholeLines(weekPath, true, weekNow)) << readFile(weekPath).constData();
        expectOldOrNew(day, dayNow);
        expectOldOrNew(week, weekNow);
        // The one in flight counts from here on if it was saved.
        dayBooked = dayNow.size();
        weekBooked = weekNow.size();
        SettingsStore store(home.path());
        EXPECT_EQ(store.ReadSetting("WebServer", "Port"), QString::number(port));
        EXPECT_EQ(store.ReadSetting("Auth", "User"), QStringLiteral("radio"));
        EXPECT_TRUE(PasswordHash::verify(store.ReadSetting("Auth", "Pass"), QStringLiteral("secret")));
        EXPECT_TRUE(store.RecordedSections().isEmpty());
        EXPECT_TRUE(QFile::exists(lockPath)) << "the killed run left its lock";
    }

    HeadlessProgram last(home.path(), sysroot.path());
    ASSERT_TRUE(last.waitForLog("[app] started\n")) << last.log.constData();
    const QByteArray page = httpExchange(port, "GET /reserves.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                   + basicAuthorization("radio", "secret") + "\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 ")) << page.left(200).constData();
    ::kill(pid_t(last.process.processId()), SIGTERM);
    ASSERT_TRUE(last.process.waitForFinished(15000));
    EXPECT_EQ(last.process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lockPath));
}

} // namespace
