/*
 * Keeps the router's TCP forwards for the page port and the streaming port in step with the
 * settings. The delay timer drives attempts to add both forwards until one attempt succeeds. After
 * that, the rewrite timer lists the router's forwards every few minutes and adds back any that are
 * gone. Each router request is a job handed to m_router along with the shared session, and its
 * answer returns as a continuation. stopWatching bumps m_generation, so answers to jobs given
 * before a switch-off or remap are dropped.
 */
#include "network/PortMapping.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "network/AdapterInfo.h"
#include "settings/Settings.h"

namespace korvanet {
namespace {

const QString Tcp = QStringLiteral("TCP");

qint64 minuteOf(const QDateTime &when)
{
    const qint64 seconds = when.toSecsSinceEpoch();
    // Floors toward the earlier minute for times before the epoch as well. For example, -1 s gives
    // (-1 - 59) / 60 = -1, while 119 s gives 1.
    return seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
}

QString named(const QString &description, const QString &port)
{
    return QStringLiteral("%1 (TCP %2)").arg(description, port);
}

// The port the internet reaches the pages on: the HTTPS port while it is on, so the
// password never crosses the internet in clear; the web port otherwise.
QString pagePort(const SettingsReader &settings)
{
    const SettingsReader::Tls tls = settings.tls();
    return tls.active ? tls.port : settings.webPort();
}

} // namespace

PortMapping::PortMapping(const SettingsReader &settings, Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_lanAddress([] { return GetLanAddress(); }),
      m_ports{pagePort(settings), settings.streamingPort()}
{
    timUPnPDelay.setObjectName(QStringLiteral("timUPnPDelay"));
    timUPnPDelay.setInterval(DelayMs);
    connect(&timUPnPDelay, &ClockTimer::timeout, this, &PortMapping::timUPnPDelay_Timer);
    timUPnPReWrite.setObjectName(QStringLiteral("timUPnPReWrite"));
    timUPnPReWrite.setInterval(ReWriteMs);
    connect(&timUPnPReWrite, &ClockTimer::timeout, this, &PortMapping::timUPnPReWrite_Timer);
}

PortMapping::~PortMapping() = default;

void PortMapping::setLanAddressSource(std::function<QString()> lanAddress)
{
    m_lanAddress = std::move(lanAddress);
}

RouterLocation PortMapping::router() const
{
    return {m_settings.upnpRootDescUrl()};
}

int PortMapping::expectedMs(int requests) const
{
    int finding = 0;
    if (!m_session->holdsRouter())
        finding = router().rootDescUrl.isEmpty() ? RouterSession::SearchMs : RouterSession::RequestMs;
    return finding + requests * RouterSession::RequestMs;
}

std::vector<PortMapping::Wanted> PortMapping::wantedMappings() const
{
    return {{pagePort(m_settings), QStringLiteral("Korvanet1")},
            {m_settings.streamingPort(), QStringLiteral("Korvanet2")}};
}

void PortMapping::Start()
{
    timUPnPDelay.start(DelayMs);
}

void PortMapping::Remap(bool on)
{
    // This is read before the new "UPnP"/"Active" value is written, so it tells whether the
    // mapping was on until now.
    const bool wasOn = m_settings.upnpActive() == QLatin1String("1");
    const QStringList now{pagePort(m_settings), m_settings.streamingPort()};
    QStringList ports = now;
    // A forward to a port nobody serves any more must not stay behind.
    for (const QString &previous : std::as_const(m_ports))
        if (!ports.contains(previous))
            ports << previous;
    // Example: previous ports {"80", "8080"} and current {"443", "8080"} lead to removing 443,
    // 8080 and 80. An unset port, which is the empty text, is never sent.
    ports.removeAll(QString());
    if (wasOn || on) {
        // deleteMappingPorts also stops the watching, so both branches leave the timers stopped
        // and older answers dropped before the delay timer is restarted below.
        deleteMappingPorts(ports, Tcp);
    } else {
        stopWatching();
    }
    m_ports = now;
    m_failing = false;
    if (on)
        timUPnPDelay.start(DelayMs);
}

void PortMapping::RemoveMappings()
{
    if (m_settings.upnpActive() != QLatin1String("1")) {
        stopWatching();
        return;
    }
    QStringList ports;
    for (const Wanted &w : wantedMappings())
        ports << w.port;
    // One job: the router is found (if at all) once for both, within the exit's wait.
    deleteMappingPorts(ports, Tcp);
}

void PortMapping::AddMappings(Then then)
{
    addMappings(wantedMappings(), m_lanAddress(), std::move(then));
}

void PortMapping::addMappings(std::vector<Wanted> wanted, const QString &client, Then then)
{
    if (client == UPnPFailed) {
        then({UPnPFailed, QStringLiteral("the computer has no LAN address")});
        return;
    }
    const int requests = int(wanted.size());
    m_router.run(
        expectedMs(requests),
        [session = m_session, router = router(), wanted = std::move(wanted), client] {
            QString why;
            if (!session->open(router, &why))
                return RouterThread::Answer{UPnPFailed, why};
            QStringList failures;
            // Every wanted mapping is tried even after one fails, and all failures are joined into
            // one reason.
            for (const Wanted &w : wanted) {
                if (session->addMapping(w.port, client, Tcp, w.description, &why) == UPnPFailed)
                    failures << named(w.description, w.port) + QStringLiteral(": ") + why;
            }
            return RouterThread::Answer{failures.isEmpty() ? UPnPSuccess : UPnPFailed, failures.join(QLatin1String("; "))};
        },
        std::move(then));
}

void PortMapping::reportAdded(const RouterThread::Answer &answer, const QString &what, const QString &next)
{
    if (answer.result != UPnPFailed) {
        qCInfo(lcNetwork).noquote() << "router mappings added:" << what << "to" << m_lanAddress() << "at"
                                    << router().describe();
        m_failing = false;
        return;
    }
    // Retries come every 10 s; one line per failure streak is enough.
    if (!m_failing)
        qCWarning(lcNetwork).noquote() << "router mapping failed:" << answer.why << "-" << next;
    m_failing = true;
}

void PortMapping::DeleteMappingPort(const QString &port, const QString &protocol, Then then)
{
    deleteMappingPorts({port}, protocol, std::move(then));
}

void PortMapping::deleteMappingPorts(const QStringList &ports, const QString &protocol, Then then)
{
    m_router.run(
        expectedMs(int(ports.size())),
        [session = m_session, router = router(), ports, protocol] {
            // Logged here: at program end nobody waits for the answer on the main thread.
            QString why;
            if (!session->open(router, &why)) {
                qCInfo(lcNetwork).noquote() << "no router mapping removed for" << protocol
                                            << ports.join(QLatin1String(", ")) << "-" << why;
                return RouterThread::Answer{UPnPFailed, why};
            }
            QStringList failures;
            for (const QString &port : ports) {
                if (session->removeMapping(port, protocol, &why) == UPnPSuccess) {
                    qCInfo(lcNetwork).noquote() << "router mapping removed:" << protocol << port << "at"
                                                << router.describe();
                } else {
                    qCInfo(lcNetwork).noquote() << "no router mapping removed for" << protocol << port << "-" << why;
                    failures << protocol + QLatin1Char(' ') + port + QStringLiteral(": ") + why;
                }
            }
            return RouterThread::Answer{failures.isEmpty() ? UPnPSuccess : UPnPFailed,
                                        failures.join(QLatin1String("; "))};
        },
        std::move(then));
    stopWatching();
}

void PortMapping::stopWatching()
{
    m_mapped = false;
    m_checking = false;
    // Answers to jobs given before this point carry an older generation, and their continuations
    // drop them.
    ++m_generation;
    timUPnPReWrite.stop();
    timUPnPDelay.stop();
}

void PortMapping::ListMapping(Then then)
{
    listOnce([this, then = std::move(then)](const RouterThread::Answer &first) {
        if (first.result != UPnPFailed) {
            then(first);
            return;
        }
        // Only one retry is made; the second answer goes to then as it is, failed or not.
        ClockTimer::singleShot(m_clock, ListRetryMs, this, [this, then] { listOnce(then); });
    });
}

void PortMapping::listOnce(Then then)
{
    // The two mappings and the router's "no more" at least.
    m_router.run(
        expectedMs(3),
        [session = m_session, router = router()] {
            QString why;
            if (!session->open(router, &why))
                return RouterThread::Answer{UPnPFailed, why};
            const QString list = session->listMappings(&why);
            // On success the result field carries the list text itself, so callers detect failure
            // only by comparing it with UPnPFailed.
            return RouterThread::Answer{list, why};
        },
        std::move(then));
}

void PortMapping::timUPnPDelay_Timer()
{
    // Once mapped, further ticks do nothing. The timer is stopped before the attempt so that only
    // one add job is out at a time.
    if (m_mapped)
        return;
    timUPnPDelay.stop();
    const quint64 generation = m_generation;
    AddMappings([this, generation](const RouterThread::Answer &answer) {
        if (generation != m_generation)
            return; // switched off or remapped meanwhile
        reportAdded(answer, QStringLiteral("Korvanet1 and Korvanet2"),
                    QStringLiteral("trying again every 10 s while the mapping is switched on"));
        if (answer.result != UPnPFailed) {
            timUPnPReWrite.start(ReWriteMs);
            m_lastCheck = m_clock.now();
            m_mapped = true;
        } else {
            timUPnPDelay.start(DelayMs);
        }
    });
}

void PortMapping::timUPnPReWrite_Timer()
{
    // The rewrite timer ticks every 30 s, but a check runs only when none is already out and more
    // than five minute boundaries have passed. Example: after a check at 12:00:59, 12:05:59 is too
    // early (5) and 12:06:00 is due (6). Checks therefore come 5 to 6 minutes apart, plus up to
    // one tick.
    if (m_checking || minuteOf(m_clock.now()) - minuteOf(m_lastCheck) <= CheckMinutes)
        return;
    m_checking = true;
    const quint64 generation = m_generation;
    ListMapping([this, generation](const RouterThread::Answer &listed) {
        if (generation != m_generation)
            return;
        m_checking = false;
        if (listed.result != UPnPFailed)
            checkListed(listed.result);
        else
            qCInfo(lcNetwork).noquote() << "the router's mappings could not be listed:" << listed.why
                                        << "- the next check comes in about 5 minutes";
        // The check time moves on after a failed listing too, so the next attempt waits another
        // five minutes.
        m_lastCheck = m_clock.now();
    });
}

void PortMapping::checkListed(const QString &list)
{
    const QString client = m_lanAddress();
    // The split drops the CRLF endings, so each line gets one back before the case-insensitive
    // comparison with mappingLine's text.
    const QStringList lines = list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const auto listed = [&lines](const QString &line) {
        return std::any_of(lines.begin(), lines.end(), [&line](const QString &l) {
            return (l + QStringLiteral("\r\n")).compare(line, Qt::CaseInsensitive) == 0;
        });
    };
    std::vector<Wanted> missing;
    QStringList names;
    for (const Wanted &w : wantedMappings()) {
        // A forward that exists but points at another LAN address counts as missing, because the
        // client address is part of the expected line.
        if (!listed(mappingLine({w.description, w.port, Tcp, w.port, client}))) {
            missing.push_back(w);
            names << named(w.description, w.port);
        }
    }
    if (missing.empty())
        return;
    const QString what = names.join(QLatin1String(" and "));
    qCInfo(lcNetwork).noquote() << "the router has lost" << what << "- adding it again";
    const quint64 generation = m_generation;
    // Only the missing forwards are added again. m_mapped stays true, so a failure here is retried
    // at the next check rather than by the delay timer.
    addMappings(std::move(missing), client, [this, generation, what](const RouterThread::Answer &answer) {
        if (generation == m_generation)
            reportAdded(answer, what, QStringLiteral("the next check comes in about 5 minutes"));
    });
}

} // namespace korvanet
