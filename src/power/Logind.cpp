/*
 * Talks to systemd-logind over a private, named connection to the system bus. The constructor
 * subscribes to PrepareForSleep. inhibitSleep() asks asynchronously for a block-mode sleep lock
 * and keeps the returned file descriptor, which releaseSleep() drops to give the lock back.
 * m_wanted and m_pending reconcile the two when a release comes while the request is in flight.
 * requestSleep() chains CanSuspend or CanHibernate with the matching call, and each answer arrives
 * in a watcher continuation.
 */
#include "power/Logind.h"

#include "base/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace korvanet {
namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");

QString systemBusAddress()
{
    // Read here rather than by libdbus, which remembers the first address for the
    // process's whole life.
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

QDBusMessage managerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, ManagerPath, Manager, method);
}

} // namespace

Logind::Logind(QObject *parent)
    : QObject(parent),
      m_name(QStringLiteral("korvanet-logind-%1").arg(quintptr(this))),
      m_bus(QDBusConnection::connectToBus(systemBusAddress(), m_name))
{
    if (!m_bus.isConnected()) {
        qCWarning(lcPower).noquote() << "no system bus at" << systemBusAddress() << ":" << m_bus.lastError().message()
                                     << "(sleep refusal, sleep and the tick after a wake-up are unavailable)";
        return;
    }
    // QDBusConnection::connect takes a SLOT() signature, so onPrepareForSleep must stay a declared
    // slot with this exact argument list.
    m_bus.connect(Service, ManagerPath, Manager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
}

Logind::~Logind()
{
    // The lock descriptor is closed before the connection goes, giving the lock back.
    m_lock = {};
    QDBusConnection::disconnectFromBus(m_name);
}

void Logind::inhibitSleep()
{
    m_wanted = true;
    // m_wanted is set even on an early return, so a request already on its way keeps its lock when
    // it arrives.
    if (inhibiting() || m_pending)
        return;
    m_pending = true;
    QDBusMessage call = managerCall(QStringLiteral("Inhibit"));
    // Inhibit's arguments are what, who, why and mode; "block" holds off sleep until the
    // descriptor is closed.
    call << QStringLiteral("sleep") << QStringLiteral("Korvanet") << QStringLiteral("録音中") << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared on an error too, so a later inhibitSleep() can ask again.
        m_pending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            qCWarning(lcPower).noquote() << "logind refused the sleep inhibitor:" << reply.error().message()
                                         << "(the computer may sleep during the recording)";
            return;
        }
        if (!m_wanted) // the recording ended while the lock was on its way
            return;
        m_lock = reply.value();
        qCInfo(lcPower) << "sleep is refused while the recording runs";
        Q_EMIT inhibitorChanged(true);
    });
}

void Logind::releaseSleep()
{
    m_wanted = false;
    // When a lock is still pending, the cleared m_wanted makes its answer be discarded on arrival.
    if (!inhibiting())
        return;
    m_lock = {}; // closing our copy of the descriptor releases the lock
    qCInfo(lcPower) << "sleep is allowed again";
    Q_EMIT inhibitorChanged(false);
}

void Logind::requestSleep(bool suspend)
{
    const QString kind = suspend ? QStringLiteral("Suspend") : QStringLiteral("Hibernate");
    // Example: suspend true asks CanSuspend and then calls Suspend; false asks CanHibernate and
    // then calls Hibernate.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(managerCall(QStringLiteral("Can") + kind)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, kind](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QString> may = *w;
        // Only the exact answer "yes" goes on; any other answer, or a failed call, keeps the
        // computer awake.
        if (may.isError() || may.value() != QLatin1String("yes")) {
            qCWarning(lcPower).noquote() << "the computer stays awake: logind answers Can" + kind << "with"
                                         << (may.isError() ? may.error().message() : may.value());
            return;
        }
        QDBusMessage call = managerCall(kind);
        call << false; // not interactive: nobody is there to be asked
        auto *done = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        // Only a failure is logged here; success shows as the sleep itself.
        connect(done, &QDBusPendingCallWatcher::finished, this, [kind](QDBusPendingCallWatcher *d) {
            d->deleteLater();
            if (d->isError())
                qCWarning(lcPower).noquote() << "logind refused" << kind << ":" << d->error().message();
        });
        qCInfo(lcPower).noquote() << "asked logind to" << kind.toLower();
    });
}

void Logind::onPrepareForSleep(bool starting)
{
    // Only the signal sent after the wake-up, with starting false, is passed on.
    if (starting)
        return;
    qCInfo(lcPower) << "the computer woke up";
    Q_EMIT resumed();
}

} // namespace korvanet
