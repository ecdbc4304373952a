/*
 * Keeps the web server's HTTPS listener in step with the [TLS] settings. apply() enables loading;
 * load() either stops TLS, or re-arms the file watch and the daily timer and hands readOrMake to a
 * worker thread. Its answer reaches onLoaded on the main thread only when no newer load has
 * started since. onLoaded installs or swaps the configuration, restricts the plain web port to
 * home only while HTTPS serves, and signals each new fingerprint.
 */
#include "app/HttpsService.h"

#include "base/Log.h"
#include "base/OffThread.h"
#include "base/StateFiles.h"
#include "settings/Settings.h"
#include "web/TlsListener.h"
#include "web/WebServer.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <optional>

namespace korvanet {
HttpsService::HttpsService(const Settings &settings, WebServer &web, QObject *parent)
    : QObject(parent), m_settings(settings), m_web(web)
{
    // Every file or folder change restarts this one-shot timer, so a burst of changes ends in a
    // single load one second after the last.
    m_settle.setSingleShot(true);
    m_settle.setInterval(1000);
    connect(&m_settle, &QTimer::timeout, this, &HttpsService::load);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    // Started by each load that gets as far as reading the certificate, and stopped when HTTPS is
    // turned off.
    m_daily.setInterval(std::chrono::hours(24));
    connect(&m_daily, &QTimer::timeout, this, &HttpsService::load);
}

CertificateFiles HttpsService::ownFiles(const QString &programFolder)
{
    const QDir folder(QDir(programFolder).filePath(StateFolder::Tls));
    return {folder.filePath(QStringLiteral("certificate.pem")), folder.filePath(QStringLiteral("key.pem"))};
}

void HttpsService::apply()
{
    // Until the first apply(), addAddress only collects addresses and never loads.
    m_applied = true;
    load();
}

void HttpsService::addAddress(const QString &address)
{
    // Empty and repeated addresses are ignored, so announcing the same address again triggers no
    // reload.
    if (address.isEmpty() || m_addresses.contains(address))
        return;
    m_addresses << address;
    // Only the program's own certificate carries the addresses, so a configured pair is not
    // reloaded for them.
    if (m_applied && source().own)
        load();
}

HttpsService::Source HttpsService::source() const
{
    const Settings::Tls tls = m_settings.tls();
    Source source;
    // An unusable port becomes 0, which load() refuses before anything is read.
    source.port = portNumber(tls.port).value_or(0);
    // The configured pair is used only when both paths are set; one missing path falls back to the
    // program's own pair.
    source.own = tls.certificate.isEmpty() || tls.key.isEmpty();
    source.files = source.own ? ownFiles(m_settings.store().programFolder())
                              : CertificateFiles{tls.certificate, tls.key};
    return source;
}

CertificateNames HttpsService::ownNames() const
{
    CertificateNames names;
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        names.dnsNames << host;
    names.dnsNames << QStringLiteral("localhost");
    names.ipAddresses << QStringLiteral("127.0.0.1") << QStringLiteral("::1") << m_addresses;
    return names;
}

HttpsService::Outcome HttpsService::readOrMake(const Source &source, const CertificateNames &names)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Outcome outcome{loadCertificatePair(source.files, now), {}, false};
    if (!source.own)
        return outcome;
    const std::optional<CertificatePair> &pair = outcome.loaded.pair;
    // The own pair is kept when it names every current address and outlives the renewal margin:
    // one expiring in 20 days is made again, one expiring in 40 days is kept.
    if (pair && certificateCovers(pair->certificate, names) && pair->expires > now.addDays(RenewDaysBefore))
        return outcome;
    // An empty failure text means success, and the new files are read back; on failure the first
    // read stays in `loaded`, so a still-valid old pair can go on being served.
    outcome.makeFailure = makeSelfSignedCertificate(source.files, names, now);
    if (outcome.makeFailure.isEmpty()) {
        outcome.made = true;
        outcome.loaded = loadCertificatePair(source.files, now);
    }
    return outcome;
}

void HttpsService::load()
{
    // Off: HTTPS closes and the plain port is open to everybody again.
    if (!m_settings.tls().active) {
        if (m_web.tlsStarted())
            qCInfo(lcWeb) << "HTTPS is off ([TLS] Active is not 1 in setting.ini)";
        m_web.stopTls();
        m_web.setWebPortHomeOnly(false);
        m_daily.stop();
        return;
    }
    const Source source = this->source();
    if (source.port == 0) {
        qCWarning(lcWeb).noquote() << QStringLiteral("[TLS] Port \"%1\" in setting.ini is no port number (1 to "
                                                     "65535); HTTPS stays off")
                                          .arg(m_settings.tls().port);
        m_web.stopTls();
        m_web.setWebPortHomeOnly(false);
        return;
    }
    watch(source);
    m_daily.start();
    // Each load takes a new number: if loads 3 and 4 are both in flight, the answer of 3 arrives
    // while m_generation is 4 and is dropped.
    const quint64 generation = ++m_generation;
    runOffThread(
        this, [source, names = ownNames()] { return readOrMake(source, names); },
        [this, generation, source](const Outcome &outcome) {
            if (generation == m_generation)
                onLoaded(outcome, source);
        });
}

void HttpsService::onLoaded(const Outcome &outcome, const Source &source)
{
    if (!outcome.makeFailure.isEmpty())
        qCWarning(lcWeb).noquote() << "cannot make the HTTPS certificate:" << outcome.makeFailure;
    if (!outcome.loaded.pair) {
        const QString refusal = outcome.loaded.refusal;
        // std::exchange returns the refusal logged last, so the same refusal repeated by the daily
        // reload or watcher is logged once.
        if (std::exchange(m_refusalLogged, refusal) != refusal)
            qCWarning(lcWeb).noquote() << QStringLiteral("the HTTPS certificate is refused: %1; %2")
                                              .arg(refusal, m_web.tlsStarted()
                                                                ? QStringLiteral("the one served so far stays")
                                                                : QStringLiteral("HTTPS stays off until it is mended"));
        return;
    }
    // Cleared on success, so a refusal that returns later is logged again.
    m_refusalLogged.clear();
    const CertificatePair &pair = *outcome.loaded.pair;
    const QSslConfiguration configuration = tlsServerConfiguration(QList{pair.certificate} + pair.chain, pair.key);
    const QString fingerprint = certificateFingerprint(pair.certificate);
    // Same port already listening: only the configuration is swapped; a new port or the first
    // start opens the listener.
    if (m_web.tlsStarted() && m_web.tlsPort() == source.port)
        m_web.setTlsConfiguration(configuration);
    else if (!m_web.startTls(source.port, configuration)) {
        m_web.setWebPortHomeOnly(false); // as before HTTPS, rather than closed to everybody outside
        return;
    }
    m_web.setWebPortHomeOnly(true);
    // An unchanged certificate, such as the daily reload of the same pair, logs and signals
    // nothing.
    if (fingerprint == m_fingerprint)
        return;
    m_fingerprint = fingerprint;
    m_pin = korvanet::publicKeyPin(pair.certificate);
    qCInfo(lcWeb).noquote() << QStringLiteral("HTTPS certificate %1%2, valid until %3, SHA-256 fingerprint %4")
                                   .arg(source.files.certificatePath,
                                        outcome.made ? QStringLiteral(" (made now)") : QString(),
                                        pair.expires.toString(Qt::ISODate), fingerprint);
    Q_EMIT certificateServed(fingerprint);
}

void HttpsService::watch(const Source &source)
{
    // All paths watched so far are dropped first, so a changed source leaves no old paths being
    // watched.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // The program's own pair changes only by its own hand.
    if (source.own)
        return;
    // A renewal may replace the files or the links to them: their folders are watched too.
    for (const QString &path : {source.files.certificatePath, source.files.keyPath}) {
        m_watcher.addPath(path);
        m_watcher.addPath(QFileInfo(path).absolutePath());
    }
}

} // namespace korvanet
