#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace korvanet {

// systemd-logind on the system bus (`DBUS_SYSTEM_BUS_ADDRESS` when set): the sleep
// inhibitor lock, the sleep request and the news that the computer woke up. Every
// call is asynchronous; answers come back on the main thread. Main thread.
class Logind : public QObject
{
    Q_OBJECT
public:
    explicit Logind(QObject *parent = nullptr);
    ~Logind() override;

    // Takes a "sleep" lock in block mode unless one is held or asked for.
    void inhibitSleep();
    // Gives the lock back; a lock still on its way is given back when it arrives.
    void releaseSleep();
    // The lock is held.
    bool inhibiting() const { return m_lock.isValid(); }

    // Asks logind to hibernate or suspend the computer when it says this user may.
    // Returns at once: both calls are asynchronous and answer as continuations.
    void requestSleep(bool suspend);

Q_SIGNALS:
    // The computer has woken up from sleep.
    void resumed();
    // An answer to inhibitSleep() or releaseSleep() arrived (for tests and logs).
    void inhibitorChanged(bool held);

private Q_SLOTS:
    void onPrepareForSleep(bool starting);

private:
    QString m_name;
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_lock;
    bool m_wanted = false;
    bool m_pending = false;
};

} // namespace korvanet
