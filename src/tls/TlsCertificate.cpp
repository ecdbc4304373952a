/*
 * Loads and checks a certificate pair for serving, and computes identifiers for a certificate.
 * loadCertificatePair reads both files with a size cap and parses every PEM certificate and the
 * one private key with OpenSSL. It then checks that the key matches the leaf and that the leaf is
 * valid at `now`, and only then converts everything into Qt's types. The first failing step's
 * refusal, naming the file, is returned. The fingerprint, pin and coverage helpers stand alone and
 * keep no state.
 */
#include "tls/TlsCertificate.h"

#include "tls/OpenSsl.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace korvanet {
namespace {

// A full chain is a few KiB; a file far larger is not one.
constexpr qint64 FileLimit = 1024 * 1024;

struct FileBytes
{
    QByteArray bytes;
    QString refusal;
};

FileBytes readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("%1: cannot read it: %2").arg(path, file.errorString())};
    // Reading one byte past the limit tells a file of exactly 1048576 bytes from a larger one,
    // which reads 1048577.
    QByteArray bytes = file.read(FileLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("%1: cannot read it: %2").arg(path, file.errorString())};
    if (bytes.size() > FileLimit)
        return {{}, QStringLiteral("%1: larger than %2 bytes, not a PEM file").arg(path).arg(FileLimit)};
    return {std::move(bytes), {}};
}

struct ReadCertificates
{
    std::vector<openssl::Certificate> all; // the leaf first
    QString refusal;
};

// OpenSSL's reason for a file that holds no PEM block at all ("unsupported" for a key)
// says less than this.
QString pemReason(const QByteArray &bytes, const QString &openSslReason)
{
    return bytes.contains("-----BEGIN ") ? openSslReason : QStringLiteral("no PEM block in it");
}

ReadCertificates readCertificates(const QString &path, const QByteArray &pem)
{
    const openssl::Bio bio = openssl::readingBio(pem);
    ReadCertificates read;
    // Certificates are read until the first failure; at the end of the buffer, that failure is the
    // normal stop.
    while (X509 *next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        read.all.emplace_back(next);
    // The end of the file leaves "no start line" behind; anything else is a damaged block.
    const unsigned long last = ERR_peek_last_error();
    // The last queued error decides: a clean end leaves "no start line" last, while a bad block
    // leaves another reason.
    const bool damaged = last != 0 && ERR_GET_REASON(last) != PEM_R_NO_START_LINE;
    // Taken after the peek, because lastError empties the queue.
    const QString reason = openssl::lastError(QStringLiteral("no certificate"));
    if (read.all.empty())
        read.refusal = QStringLiteral("%1: not a PEM certificate (%2)").arg(path, pemReason(pem, reason));
    else if (damaged)
        read.refusal = QStringLiteral("%1: certificate %2 of the file is damaged (%3)")
                           .arg(path).arg(read.all.size() + 1).arg(reason);
    return read;
}

// Refuses to ask for a passphrase: there is nobody to ask on a worker thread.
int refusePassphrase(char *, int, int, void *asked)
{
    *static_cast<bool *>(asked) = true;
    // A negative return makes OpenSSL give up the decryption instead of using a passphrase.
    return -1;
}

struct ReadKey
{
    openssl::Key key;
    QString refusal;
};

ReadKey readKey(const QString &path, const QByteArray &pem)
{
    const openssl::Bio bio = openssl::readingBio(pem);
    bool passphraseAsked = false;
    openssl::Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, &passphraseAsked));
    // The reason is taken right after the call and before the branches, so the queue is emptied on
    // every path.
    const QString reason = openssl::lastError(QStringLiteral("no key"));
    // Checked before the null key, since an encrypted key also yields null.
    if (passphraseAsked)
        return {nullptr, QStringLiteral("%1: the key has a passphrase; only keys without one are read").arg(path)};
    if (!key)
        return {nullptr, QStringLiteral("%1: not a PEM private key (%2)").arg(path, pemReason(pem, reason))};
    const int type = EVP_PKEY_get_base_id(key.get());
    // Only EC and RSA pass, the two algorithms toQt can name to Qt.
    if (type != EVP_PKEY_EC && type != EVP_PKEY_RSA)
        return {nullptr, QStringLiteral("%1: a %2 key; only EC and RSA keys are served")
                             .arg(path, QString::fromLatin1(OBJ_nid2sn(type)))};
    return {std::move(key), {}};
}

QDateTime utc(const ASN1_TIME *time)
{
    std::tm parts = {};
    // An unparsable time gives an invalid QDateTime, which validityRefusal reports.
    if (ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // Adding 1900 and 1 turns std::tm's offsets into a calendar year and a 1-based month.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString validityRefusal(const QString &path, X509 *leaf, const QDateTime &now)
{
    const QDateTime from = utc(X509_get0_notBefore(leaf));
    const QDateTime until = utc(X509_get0_notAfter(leaf));
    const auto text = [](const QDateTime &time) { return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")); };
    if (!from.isValid() || !until.isValid())
        return QStringLiteral("%1: the certificate's validity cannot be read").arg(path);
    // Both bounds are inclusive: a `now` equal to either one is accepted.
    if (now < from)
        return QStringLiteral("%1: the certificate is not valid yet, only from %2").arg(path, text(from));
    if (now > until)
        return QStringLiteral("%1: the certificate expired on %2").arg(path, text(until));
    return {};
}

// Qt reads the traditional form of every key type it knows.
QSslKey toQt(EVP_PKEY *key)
{
    const openssl::Bio pem = openssl::secretWritingBio();
    if (!pem || PEM_write_bio_PrivateKey_traditional(pem.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        // A failure clears the queue and returns a null key, which loadCertificatePair's null
        // check turns into a refusal.
        ERR_clear_error();
        return {};
    }
    QByteArray bytes = openssl::written(pem.get());
    // Anything not EC is passed as RSA; readKey has already refused every other type.
    const QSsl::KeyAlgorithm algorithm = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC ? QSsl::Ec : QSsl::Rsa;
    QSslKey qtKey(bytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
    // The PEM copy is wiped once Qt has parsed it into qtKey.
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return qtKey;
}

QSslCertificate toQt(X509 *certificate)
{
    return QSslCertificate(openssl::der(certificate), QSsl::Der);
}

} // namespace

LoadedPair loadCertificatePair(const CertificateFiles &files, const QDateTime &now)
{
    const FileBytes certificateFile = readFile(files.certificatePath);
    if (!certificateFile.refusal.isEmpty())
        return {std::nullopt, certificateFile.refusal};
    const FileBytes keyFile = readFile(files.keyPath);
    if (!keyFile.refusal.isEmpty())
        return {std::nullopt, keyFile.refusal};
    const ReadCertificates certificates = readCertificates(files.certificatePath, certificateFile.bytes);
    if (!certificates.refusal.isEmpty())
        return {std::nullopt, certificates.refusal};
    const ReadKey key = readKey(files.keyPath, keyFile.bytes);
    if (!key.refusal.isEmpty())
        return {std::nullopt, key.refusal};

    X509 *const leaf = certificates.all.front().get();
    // The leaf's public key is compared with the private key. On a mismatch the queued error is
    // dropped, because the refusal names both files instead.
    if (X509_check_private_key(leaf, key.key.get()) != 1) {
        ERR_clear_error();
        return {std::nullopt, QStringLiteral("%1: the key is not the one of the certificate in %2")
                                  .arg(files.keyPath, files.certificatePath)};
    }
    if (QString refusal = validityRefusal(files.certificatePath, leaf, now); !refusal.isEmpty())
        return {std::nullopt, refusal};

    CertificatePair pair{toQt(leaf), {}, toQt(key.key.get()), utc(X509_get0_notAfter(leaf))};
    // begin() + 1 skips the leaf; readCertificates refused an empty list, so front() and begin()
    // are valid here.
    for (auto link = certificates.all.begin() + 1; link != certificates.all.end(); ++link)
        pair.chain.append(toQt(link->get()));
    // A null Qt object means the backend could not parse what OpenSSL accepted; the whole pair is
    // refused rather than served in part.
    const bool qtTookAll = !pair.certificate.isNull() && !pair.key.isNull()
        && std::none_of(pair.chain.cbegin(), pair.chain.cend(), [](const QSslCertificate &c) { return c.isNull(); });
    if (!qtTookAll)
        return {std::nullopt, QStringLiteral("%1, %2: Qt's TLS backend does not take the pair")
                                  .arg(files.certificatePath, files.keyPath)};
    return {std::move(pair), {}};
}

QString certificateFingerprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    // The 32-byte digest gives 64 hex digits and 31 colons, 95 characters in all.
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString certificateFileFingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.read(1024 * 1024); // the reading BIO borrows it
    const openssl::Bio bio = openssl::readingBio(pem);
    // Only the first certificate is parsed. Hashing its DER gives the same text
    // certificateFingerprint gives for it through Qt.
    const openssl::Certificate parsed(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!parsed) {
        ERR_clear_error();
        return {};
    }
    const QByteArray der = openssl::der(parsed.get());
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString publicKeyPin(const QSslCertificate &certificate)
{
    const openssl::Certificate parsed = openssl::fromQt(certificate);
    if (!parsed)
        return {};
    // The SubjectPublicKeyInfo is encoded with the same measure-then-write steps as der().
    X509_PUBKEY *publicKey = X509_get_X509_PUBKEY(parsed.get());
    const int size = i2d_X509_PUBKEY(publicKey, nullptr);
    if (size <= 0) {
        ERR_clear_error();
        return {};
    }
    QByteArray info(size, Qt::Uninitialized);
    auto *cursor = reinterpret_cast<unsigned char *>(info.data());
    i2d_X509_PUBKEY(publicKey, &cursor);
    // Base64 of a 32-byte digest is 44 characters ending in one '='.
    return QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha256).toBase64());
}

bool certificateCovers(const QSslCertificate &certificate, const CertificateNames &names)
{
    if (certificate.isNull())
        return false;
    const auto alternatives = certificate.subjectAlternativeNames();
    const QStringList dnsNames = alternatives.values(QSsl::DnsEntry);
    const QStringList addresses = alternatives.values(QSsl::IpAddressEntry);
    const auto hasName = [&](const QString &name) {
        // Made certificates hold a name in another script in its ASCII form.
        const QString ascii = QString::fromLatin1(QUrl::toAce(name));
        // Compared without case, since host names ignore it; a name with no ASCII form never
        // matches.
        return !ascii.isEmpty() && dnsNames.contains(ascii, Qt::CaseInsensitive);
    };
    const auto hasAddress = [&](const QString &text) {
        // A text that is not an address makes QHostAddress null and fails the check.
        const QHostAddress wanted(text);
        return !wanted.isNull() && std::any_of(addresses.cbegin(), addresses.cend(), [&](const QString &held) {
            // isEqual compares addresses, not texts, so "::1" matches "0:0:0:0:0:0:0:1".
            return QHostAddress(held).isEqual(wanted);
        });
    };
    // With both lists empty this returns true: nothing is asked for.
    return std::all_of(names.dnsNames.cbegin(), names.dnsNames.cend(), hasName)
        && std::all_of(names.ipAddresses.cbegin(), names.ipAddresses.cend(), hasAddress);
}

} // namespace korvanet
