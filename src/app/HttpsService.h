#pragma once

#include "tls/TlsCertificate.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace korvanet {

class Settings;
class WebServer;

// The HTTPS port and its certificate. Without [TLS] Certificate and Key the program
// serves its own: made in the program folder's tls/ when missing, when it no longer
// names the machine's addresses, or when it nears its end. The owner's own pair is
// read again when its files change on disk (a renewal) and once a day; a pair that is
// refused (expired, key of another certificate, unreadable) is logged and the one
// served stays. Certificates are made and read on the pool. Main thread.
class HttpsService : public QObject
{
    Q_OBJECT
public:
    // A made certificate this close to its end is made again.
    static constexpr int RenewDaysBefore = 30;

    HttpsService(const Settings &settings, WebServer &web, QObject *parent = nullptr);

    // Reads [TLS]: starts the HTTPS port once its certificate is ready, or stops it.
    void apply();
    // An address of this machine (the LAN's, the internet's) for its own certificate.
    void addAddress(const QString &address);

    // The served certificate's SHA-256 fingerprint and public-key pin; empty before one is.
    const QString &fingerprint() const { return m_fingerprint; }
    const QString &publicKeyPin() const { return m_pin; }

    // Where the program's own pair is kept in `programFolder`.
    static CertificateFiles ownFiles(const QString &programFolder);

Q_SIGNALS:
    void certificateServed(const QString &fingerprint);

private:
    struct Source
    {
        CertificateFiles files;
        bool own = true;
        quint16 port = 0;
    };
    struct Outcome
    {
        LoadedPair loaded;
        QString makeFailure; // why the program's own certificate could not be made
        bool made = false;
    };
    Source source() const;
    CertificateNames ownNames() const;
    void load();
    void onLoaded(const Outcome &outcome, const Source &source);
    void watch(const Source &source);
    static Outcome readOrMake(const Source &source, const CertificateNames &names);

    const Settings &m_settings;
    WebServer &m_web;
    bool m_applied = false;
    QStringList m_addresses;
    QFileSystemWatcher m_watcher;
    QTimer m_settle; // the files of a renewal change one after the other
    QTimer m_daily;
    quint64 m_generation = 0; // answers of older loads are dropped
    QString m_fingerprint;
    QString m_pin;
    QString m_refusalLogged;
};

} // namespace korvanet
