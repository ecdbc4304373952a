/*
 * Starts python3-dbusmock as a process that serves the status notifier watcher name on the session
 * bus, and waits for that name to appear. It then configures the watcher through the mock
 * interface with its properties and the two registration methods; ready is set only when all three
 * calls get a reply. The mock logs every call to a file in a temporary folder, and registeredItems
 * parses that file. The destructor terminates the process, and kills it if it has not exited
 * within 3 s.
 */
#include "NotificationAreaStandIn.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace korvanet::test {
namespace {

const QString Service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString Path = QStringLiteral("/StatusNotifierWatcher");

// Calls a method of dbusmock's control interface on the watcher object; true only for a normal
// reply.
bool mockCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool onSessionBus(const QString &name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

NotificationAreaStandIn::NotificationAreaStandIn()
{
    // Without a session bus nothing is started, and ready stays false.
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    m_watcher.setProcessChannelMode(QProcess::ForwardedChannels);
    m_watcher.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"), QStringLiteral("-l"),
                     m_dir.filePath(QStringLiteral("calls.log")), Service, Path, Service});
    // If the process fails to start, or the name does not appear within 10 s, ready stays false;
    // the destructor stops the process if it is still running.
    if (!m_watcher.waitForStarted(5000) || !QTest::qWaitFor([] { return onSessionBus(Service); }, 10000))
        return;
    const QVariantMap properties{
        {QStringLiteral("IsStatusNotifierHostRegistered"), true},
        {QStringLiteral("ProtocolVersion"), 0},
        {QStringLiteral("RegisteredStatusNotifierItems"), QStringList{}},
    };
    // The && chain stops at the first call that fails, leaving ready false.
    m_ready = mockCall(QStringLiteral("AddProperties"), {Service, properties})
              && mockCall(QStringLiteral("AddMethod"), {Service, QStringLiteral("RegisterStatusNotifierItem"),
                                                        QStringLiteral("s"), QString(), QString()})
              && mockCall(QStringLiteral("AddMethod"), {Service, QStringLiteral("RegisterStatusNotifierHost"),
                                                        QStringLiteral("s"), QString(), QString()});
}

NotificationAreaStandIn::~NotificationAreaStandIn()
{
    if (m_watcher.state() == QProcess::NotRunning)
        return;
    m_watcher.terminate();
    if (!m_watcher.waitForFinished(3000)) {
        m_watcher.kill();
        m_watcher.waitForFinished(3000);
    }
}

QStringList NotificationAreaStandIn::registeredItems() const
{
    QFile log(m_dir.filePath(QStringLiteral("calls.log")));
    // No log file yet means no items.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // "<time> RegisterStatusNotifierItem "org.kde.StatusNotifierItem-…""
    static const QRegularExpression registration(QStringLiteral("RegisterStatusNotifierItem \"([^\"]+)\""));
    QStringList items;
    // Each log line that holds a RegisterStatusNotifierItem call with a quoted argument adds that
    // argument, so the order follows the log.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = registration.match(QString::fromUtf8(line));
        if (match.hasMatch())
            items << match.captured(1);
    }
    return items;
}

} // namespace korvanet::test
