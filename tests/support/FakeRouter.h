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
// description with a WANIPConnection service and answers AddPortMapping,
// DeletePortMapping and GetGenericPortMappingEntry from a table of mappings (and
// its status), recording every action it was asked. Reached through rootDescUrl(),
// or by discovery once answerDiscovery() is called: only in a network namespace of
// the test's own (OwnNetwork.h), since the search is multicast.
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

    // Answers SSDP searches (M-SEARCH to 239.255.255.250:1900) for a gateway with
    // rootDescUrl(); false when the socket cannot be set up.
    bool answerDiscovery();
    // The searches received and the fetches of the description.
    int searches() const;
    int descriptionFetches() const;
    // Stops serving and serves again on another port with its table, as a router
    // may after a restart; searches are answered with the new place.
    void restartOnNewPort();
    // Unreachable: connections to its port are refused until it is reachable again.
    void setReachable(bool reachable);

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
    QObject *m_discovery = nullptr;
};

} // namespace korvanet::test
