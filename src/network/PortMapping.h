#pragma once

#include "base/ClockTimer.h"
#include "network/RouterThread.h"
#include "network/UPnP.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace korvanet {

class Clock;
class SettingsReader;

// The router's forwards to the web port ("Korvanet1") and the streaming port
// ("Korvanet2"): added 10 s after they are switched on and retried every 10 s
// until they are there, checked every 5 to 6 minutes and mended, removed when
// switched off, when the ports change and when the program ends. The router is
// asked on RouterThread, one job per batch of requests (the router is found once,
// and kept); its answers come back as continuations. Main thread.
class PortMapping : public QObject
{
    Q_OBJECT
public:
    using Then = RouterThread::Then;

    PortMapping(const SettingsReader &settings, Clock &clock, QObject *parent = nullptr);
    ~PortMapping() override;

    // Where the computer's LAN address comes from ("Failed" when it has none).
    void setLanAddressSource(std::function<QString()> lanAddress);

    // Start-up with the mapping switched on: the first attempt comes 10 s later.
    void Start();
    // The settings panel's apply, after the new ports were written and before
    // "UPnP"/"Active" is: the mappings of the new and of the previous ports go;
    // with `on` they are made again 10 s later. While the mapping is switched off
    // before and after, the router is not asked at all.
    void Remap(bool on);
    // The program ends: both mappings go (when the mapping is switched on).
    void RemoveMappings();

    // "Success" only when both mappings were added.
    void AddMappings(Then then);
    // Removes one mapping; the mapping counts as off and both timers stop.
    void DeleteMappingPort(const QString &port, const QString &protocol, Then then = {});
    // The router's list, asked once more 5 s after a failure.
    void ListMapping(Then then);

    void timUPnPDelay_Timer();
    void timUPnPReWrite_Timer();

    bool UPnPMapped() const { return m_mapped; }
    const QDateTime &LastMappingCheck() const { return m_lastCheck; }
    const ClockTimer &delayTimer() const { return timUPnPDelay; }
    const ClockTimer &reWriteTimer() const { return timUPnPReWrite; }
    // Router jobs given whose answer has not come back yet.
    int pendingRouterCalls() const { return m_router.pending(); }
    // How long the program's end waits for the router jobs given.
    int exitWaitMs() const { return m_router.exitWaitMs(); }

    static constexpr int DelayMs = 10000;
    static constexpr int ReWriteMs = 30000;
    static constexpr int ListRetryMs = 5000;
    // The check comes once more than this many minute boundaries have passed.
    static constexpr qint64 CheckMinutes = 5;

private:
    struct Wanted
    {
        QString port;
        QString description;
    };
    std::vector<Wanted> wantedMappings() const;
    RouterLocation router() const;
    // What a job of `requests` requests takes when the router answers, finding it included.
    int expectedMs(int requests) const;
    void addMappings(std::vector<Wanted> wanted, const QString &client, Then then);
    // DeleteMappingPort for several ports, in one job.
    void deleteMappingPorts(const QStringList &ports, const QString &protocol, Then then = {});
    void reportAdded(const RouterThread::Answer &answer, const QString &what, const QString &next);
    void listOnce(Then then);
    void checkListed(const QString &list);
    void stopWatching();

    const SettingsReader &m_settings;
    Clock &m_clock;
    std::function<QString()> m_lanAddress;
    // On the program's clock, so that a test moves through the waits.
    ClockTimer timUPnPDelay{m_clock};
    ClockTimer timUPnPReWrite{m_clock};
    bool m_mapped = false;
    QDateTime m_lastCheck;
    bool m_checking = false;
    bool m_failing = false; // the last attempt failed; its failure was logged
    // Counts the times the mapping was switched off: an answer asked for before
    // belongs to a state that no longer holds.
    quint64 m_generation = 0;
    QStringList m_ports; // the web and streaming ports last mapped or asked for
    // Used by the jobs on the router thread only.
    std::shared_ptr<RouterSession> m_session = std::make_shared<RouterSession>();
    RouterThread m_router;
};

} // namespace korvanet
