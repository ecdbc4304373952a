#include "LogindStandIn.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace korvanet::test {
namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");

// A polite terminate comes first, and kill only follows if the process has not finished within 3
// s, so stopping never waits more than about 6 s.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

LogindStandIn::LogindStandIn(const QByteArray &parameters)
    : m_address(QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"))),
      m_connectionName(QStringLiteral("logind-stand-in-%1").arg(quintptr(this)))
{
    // The old value is read before anything changes, so the destructor can restore it even after
    // an early return.
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_previousAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--nopidfile"), QStringLiteral("--address=") + m_address});
    // dbus-daemon creates the socket file once it is listening; connecting before it exists would
    // fail. Either timeout leaves m_ready false.
    if (!m_bus.waitForStarted(5000)
        || !QTest::qWaitFor([this] { return QFileInfo::exists(m_dir.filePath(QStringLiteral("bus"))); }, 5000))
        return;
    // This is set only once the bus is up. The mock's --system connects through this variable, and
    // so does the code under test.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());

    m_logind.setProcessChannelMode(QProcess::ForwardedChannels);
    // -l names the log that calls() reads, and -p passes the template's JSON parameters.
    m_logind.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                    QStringLiteral("--template"), QStringLiteral("logind"), QStringLiteral("-l"),
                    m_dir.filePath(QStringLiteral("calls.log")), QStringLiteral("-p"), QString::fromUtf8(parameters)});
    if (!m_logind.waitForStarted(5000))
        return;
    // The connection stays registered under m_connectionName after this local goes away; the later
    // methods open it again by that name.
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    m_ready = QTest::qWaitFor([&bus] { return bus.interface()->isServiceRegistered(Service).value(); }, 10000);
}

LogindStandIn::~LogindStandIn()
{
    // The connection is dropped before the daemon it runs on is stopped, and the mock is stopped
    // before its bus.
    QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_logind);
    stop(m_bus);
    if (m_hadAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

QStringList LogindStandIn::calls() const
{
    QFile log(m_dir.filePath(QStringLiteral("calls.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            calls << QString::fromUtf8(line.mid(line.indexOf(' ') + 1)); // drop the time stamp
    return calls;
}

bool LogindStandIn::called(const QString &method) const
{
    for (const QString &call : calls())
        if (call == method || call.startsWith(method + QLatin1Char(' ')))
            return true;
    return false;
}

QStringList LogindStandIn::inhibitors() const
{
    const QDBusMessage reply = QDBusConnection(m_connectionName).call(
        QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("ListInhibitors")));
    QStringList held;
    // An error reply or a reply without arguments counts as no locks held.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return held;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // Each entry holds four strings and then uid and pid; the two numbers are read only to
        // move past them.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        held << QStringList{what, who, why, mode}.join(QLatin1Char(' '));
    }
    list.endArray();
    return held;
}

void LogindStandIn::emitPrepareForSleep(bool starting)
{
    // dbusmock's EmitSignal on its mock interface makes logind's object send PrepareForSleep with
    // signature "b", as logind itself would.
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       QStringLiteral("EmitSignal"));
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
         << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(starting))});
    QDBusConnection(m_connectionName).call(call);
}

} // namespace korvanet::test
