#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace korvanet::test {

// A private system bus with python3-dbusmock's logind on it; DBUS_SYSTEM_BUS_ADDRESS
// points at it while the stand-in lives. `parameters` is the template's JSON
// (for instance {"CanHibernate": "no"}).
class LogindStandIn
{
public:
    explicit LogindStandIn(const QByteArray &parameters = "{}");
    ~LogindStandIn();

    bool ready() const { return m_ready; }
    // The methods called on the stand-in so far, each "Name arg…" as dbusmock logs them.
    QStringList calls() const;
    bool called(const QString &method) const;
    // The inhibitor locks held: "what who why mode" each.
    QStringList inhibitors() const;
    // logind's news that the computer goes to sleep (true) or woke up (false).
    void emitPrepareForSleep(bool starting);

private:
    QTemporaryDir m_dir;
    QString m_address;
    QByteArray m_previousAddress;
    bool m_hadAddress = false;
    QProcess m_bus;
    QProcess m_logind;
    QString m_connectionName;
    bool m_ready = false;
};

} // namespace korvanet::test
