#pragma once

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <optional>

// The certificate of the HTTPS port. Making and loading block on the disk (and making
// on the random source): call them on a worker thread. The rest only compute. Any
// thread may call any of them at once; they share no state.
namespace korvanet {

// The names a made certificate is valid for, e.g. {"myhost", "localhost"} and
// {"127.0.0.1", "::1", "192.168.1.5"}.
struct CertificateNames
{
    QStringList dnsNames;
    QStringList ipAddresses;
};

struct CertificateFiles
{
    QString certificatePath;
    QString keyPath;
};

// Makes an ECDSA P-256 key and a self-signed certificate for `names`, valid from a day
// before `now` for 825 days (the most a browser takes), and writes both as PEM: the key
// readable by the owner only from its first byte, each file replaced whole (a temporary
// file renamed over it), the folder made owner-only when missing. Empty on success,
// otherwise the reason, for the log.
QString makeSelfSignedCertificate(const CertificateFiles &files, const CertificateNames &names,
                                  const QDateTime &now);

// A certificate with its key, read from disk and checked, ready to serve.
struct CertificatePair
{
    QSslCertificate certificate;
    // The rest of a full-chain file, in its order.
    QList<QSslCertificate> chain;
    QSslKey key;
    QDateTime expires;
};

struct LoadedPair
{
    std::optional<CertificatePair> pair;
    // Why there is no pair, naming the file: for the log.
    QString refusal;
};

// Reads a PEM certificate file (the leaf, then any chain, as a full-chain file) and a PEM
// private key without passphrase (EC or RSA, PKCS#8 or traditional). Refuses an unreadable
// or non-PEM file, a key that is not the certificate's, and a certificate not valid at `now`.
LoadedPair loadCertificatePair(const CertificateFiles &files, const QDateTime &now);

// "AB:CD:…": SHA-256 over the certificate's DER, as browsers show it.
QString certificateFingerprint(const QSslCertificate &certificate);
// The same of the first certificate of a PEM file, without Qt's TLS backend (for a
// command run before any application object); empty when there is none.
QString certificateFileFingerprint(const QString &path);
// Base64 of SHA-256 over the SubjectPublicKeyInfo DER: the pin curl's --pinnedpubkey
// ("sha256//<pin>") and Chromium's --ignore-certificate-errors-spki-list take.
QString publicKeyPin(const QSslCertificate &certificate);
// Whether the subjectAltName holds every name and address of `names`; a made certificate
// is made again when an address changes.
bool certificateCovers(const QSslCertificate &certificate, const CertificateNames &names);

} // namespace korvanet
