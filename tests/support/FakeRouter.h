#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QThread;
class QObject;

namespace korvanet::test {

// A home router's UPnP side on 127.0.0.1, on a thread of its own: it serves a root
// description with one WANIPConnection service and answers AddPortMapping,
// DeletePortMapping and GetGenericPortMappingEntry from a table of mappings,
// recording every action it was asked. Reached through rootDescUrl() only, so no
// discovery (SSDP multicast) is ever needed.
class FakeRouter
{
public:
    struct Call
    {
        QString action;
        QMap<QString, QString> args; // "NewExternalPort" → "3031"
    };
    struct Mapping
    {
        QString externalPort;
        QString protocol;
        QString internalPort;
        QString internalClient;
        QString description;
        QString enabled;
    };

    FakeRouter();
    ~FakeRouter();
    FakeRouter(const FakeRouter &) = delete;
    FakeRouter &operator=(const FakeRouter &) = delete;

    QString rootDescUrl() const;

    std::vector<Call> calls() const;
    std::vector<Call> calls(const QString &action) const;
    std::vector<Mapping> mappings() const;
    void clearCalls();
    // Takes a mapping away as a router restart would.
    void forget(const QString &description);
    void addMapping(const Mapping &mapping);

    // Every action answers "501 Action Failed".
    void setFailing(bool failing);
    // AddPortMapping of these external ports answers "501 Action Failed".
    void setRefusedPorts(const QStringList &ports);
    // The next `count` listing requests answer "501 Action Failed".
    void failListings(int count);
    // Every answer (the description too) comes this much later.
    void setDelayMs(int ms);

    struct State;

private:
    std::shared_ptr<State> m_state;
    QThread *m_thread = nullptr;
    QObject *m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace korvanet::test
