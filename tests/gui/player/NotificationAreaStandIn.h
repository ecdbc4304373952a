#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace korvanet::test {

// A notification area on the session bus: python3-dbusmock as the
// org.kde.StatusNotifierWatcher that a desktop's panel runs, with a host present, so
// that Qt shows tray icons as StatusNotifierItems. The bus must be the test's own
// (the ctest entry starts the test under dbus-run-session).
class NotificationAreaStandIn
{
public:
    NotificationAreaStandIn();
    ~NotificationAreaStandIn();
    NotificationAreaStandIn(const NotificationAreaStandIn &) = delete;
    NotificationAreaStandIn &operator=(const NotificationAreaStandIn &) = delete;

    bool ready() const { return m_ready; }
    // The bus names of the items registered with the watcher, in order.
    QStringList registeredItems() const;

private:
    QTemporaryDir m_dir;
    QProcess m_watcher;
    bool m_ready = false;
};

// Whether `name` is on the session bus.
bool onSessionBus(const QString &name);

} // namespace korvanet::test
