/*
 * Makes an EC key and a self-signed server certificate with OpenSSL and writes both as PEM files.
 * makePem builds the certificate in a fixed sequence of steps: subject, serial and validity,
 * subjectAltName, then the fixed extensions. It signs last and serializes both halves to memory
 * BIOs, and each step returns an empty string on success or the reason. makeSelfSignedCertificate
 * then ensures the folders exist, replaces the key file before the certificate file, and wipes the
 * key bytes from memory once they are written. Every failure comes back as one message string.
 */
#include "tls/TlsCertificate.h"

#include "base/UniqueFd.h"
#include "tls/OpenSsl.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace korvanet {
namespace {

// Turns the day counts below into the seconds ASN1_TIME_set takes.
constexpr qint64 DaySeconds = 24 * 60 * 60;
// The longest validity browsers accept for a server certificate.
constexpr qint64 ValidDays = 825;
// A day's margin for clients whose clock is behind.
constexpr qint64 BackdatedDays = 1;
constexpr int SerialBits = 128;
// X.520's upper bound for a common name.
constexpr qsizetype CommonNameLimit = 64;

// Formats as "what path: reason", e.g. "cannot make the folder /x: Permission denied".
QString systemError(const QString &what, const QString &path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// Makes the missing folders of `path` owner-only; folders already there stay as they are.
QString makeFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    // An existing path ends the recursion: a folder is accepted as is, and anything else is
    // refused.
    if (::stat(native.constData(), &status) == 0)
        return S_ISDIR(status.st_mode) ? QString() : QStringLiteral("%1 is not a folder").arg(path);
    // Only a missing entry goes on to be created; any other stat failure, such as a permission
    // denial, is reported.
    if (errno != ENOENT)
        return systemError(QStringLiteral("cannot look at the folder"), path, errno);
    const QString parent = QFileInfo(path).path();
    // QFileInfo::path of "/" is "/" itself, which stops the climb there; a bare relative name
    // gives ".", which stat finds.
    if (parent != path) {
        if (QString error = makeFolder(parent); !error.isEmpty())
            return error;
    }
    // EEXIST is tolerated so that a folder appearing between the stat and the mkdir is not a
    // failure.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemError(QStringLiteral("cannot make the folder"), path, errno);
    return {};
}

QString writeAll(int fd, const QByteArray &bytes)
{
    // Loops because write may store fewer bytes than asked; an interruption by a signal retries
    // the same remainder.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        done += wrote;
    }
    return {};
}

// Replaces `path` whole with `bytes`: a kill at any moment leaves the old file or the new
// one. The temporary file is made with mode 0600 (mkstemp), so a key is never readable by
// others, and gets `mode` before its first byte.
QString replaceFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QByteArray target = QFile::encodeName(path);
    // mkostemp replaces the six X's in place, so `temporary` becomes the real name later used by
    // unlink and rename.
    QByteArray temporary = target + ".XXXXXX";
    // O_CLOEXEC keeps the descriptor out of any child process.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return systemError(QStringLiteral("cannot make a temporary file beside"), path, errno);
    // Every failure after the temporary file exists removes it, so no stray file is left beside
    // the target.
    const auto failed = [&](const QString &reason) {
        ::unlink(temporary.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, reason);
    };
    if (::fchmod(fd.get(), mode) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    if (QString error = writeAll(fd.get(), bytes); !error.isEmpty())
        return failed(error);
    // Flushing the data before the rename means the target name never points at contents that have
    // not reached the disk.
    if (::fsync(fd.get()) != 0)  // on the pool, a worker thread
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    fd.reset();
    if (::rename(temporary.constData(), target.constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // The rename reaches the disk with the folder.
    const UniqueFd folder(::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened is not an error: the file is already in place, and only the
    // durability of the rename is less certain.
    if (folder.valid())
        ::fsync(folder.get());  // on the pool, a worker thread
    return {};
}

QString addEntry(GENERAL_NAMES *all, int type, openssl::String value)
{
    // The entry is released from its handle only after the push succeeds, so on failure the handle
    // frees it; once pushed, the stack owns it.
    openssl::GeneralName entry(GENERAL_NAME_new());
    if (!entry)
        return openssl::lastError(QStringLiteral("out of memory"));
    // set0 takes ownership of the string, so it is released here and freed with the entry.
    GENERAL_NAME_set0_value(entry.get(), type, value.release());
    if (sk_GENERAL_NAME_push(all, entry.get()) == 0)
        return openssl::lastError(QStringLiteral("out of memory"));
    entry.release();
    return {};
}

QString addDnsName(GENERAL_NAMES *all, const QString &name)
{
    // A name in another script goes in as its ASCII form, as a browser looks it up.
    const QByteArray ascii = QUrl::toAce(name);
    // An empty result means QUrl could not convert the name; this refuses it instead of writing an
    // empty DNS entry.
    if (ascii.isEmpty())
        return QStringLiteral("\"%1\" is not a host name").arg(name);
    openssl::String value(ASN1_IA5STRING_new());
    if (!value || ASN1_STRING_set(value.get(), ascii.constData(), int(ascii.size())) != 1)
        return openssl::lastError(QStringLiteral("out of memory"));
    return addEntry(all, GEN_DNS, std::move(value));
}

QString addIpAddress(GENERAL_NAMES *all, const QString &text)
{
    QHostAddress address;
    if (!address.setAddress(text))
        return QStringLiteral("\"%1\" is not an IP address").arg(text);
    QByteArray octets;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        const char bytes[] = {char(ip >> 24), char(ip >> 16), char(ip >> 8), char(ip)};
        octets = QByteArray(bytes, sizeof bytes);
    } else {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        // An IPv6 address goes in as its 16 bytes as they are.
        octets = QByteArray(reinterpret_cast<const char *>(ip.c), sizeof ip.c);
    }
    openssl::String value(ASN1_OCTET_STRING_new());
    if (!value || ASN1_STRING_set(value.get(), octets.constData(), int(octets.size())) != 1)
        return openssl::lastError(QStringLiteral("out of memory"));
    return addEntry(all, GEN_IPADD, std::move(value));
}

QString addAlternativeNames(X509 *certificate, const CertificateNames &names)
{
    openssl::GeneralNames all(GENERAL_NAMES_new());
    if (!all)
        return openssl::lastError(QStringLiteral("out of memory"));
    for (const QString &name : names.dnsNames) {
        if (QString error = addDnsName(all.get(), name); !error.isEmpty())
            return error;
    }
    for (const QString &address : names.ipAddresses) {
        if (QString error = addIpAddress(all.get(), address); !error.isEmpty())
            return error;
    }
    // The names go in as one extension holding every entry; add1 encodes its own copy, so `all` is
    // still freed by its handle on return.
    if (X509_add1_ext_i2d(certificate, NID_subject_alt_name, all.get(), 0, X509V3_ADD_DEFAULT) != 1)
        return openssl::lastError(QStringLiteral("cannot add the subjectAltName"));
    return {};
}

// An extension written as openssl.cnf would write it.
QString addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    // With no configuration database, the value strings are parsed directly. The certificate is
    // both issuer and subject, which lets "hash" find the public key for the key identifier.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const openssl::Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        return openssl::lastError(QStringLiteral("cannot add %1").arg(QString::fromLatin1(OBJ_nid2sn(nid))));
    return {};
}

QString setSubject(X509 *certificate, const CertificateNames &names)
{
    const QString first = names.dnsNames.value(0);
    // The first DNS name becomes the common name when it has 1 to 64 characters. Otherwise a fixed
    // name is used, as for a certificate with IP addresses only.
    const QByteArray common = (first.isEmpty() || first.size() > CommonNameLimit)
        ? QByteArrayLiteral("Korvanet") : first.toUtf8();
    X509_NAME *subject = X509_get_subject_name(certificate);
    const auto add = [subject](const char *field, const QByteArray &value) {
        return X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char *>(value.constData()),
                                          int(value.size()), -1, 0) == 1;
    };
    // Setting the issuer to the finished subject name makes the certificate self-issued, so this
    // must follow both entries.
    if (!add("CN", common) || !add("O", QByteArrayLiteral("Korvanet"))
        || X509_set_issuer_name(certificate, subject) != 1)
        return openssl::lastError(QStringLiteral("cannot set the subject"));
    return {};
}

QString setSerialAndValidity(X509 *certificate, const QDateTime &now)
{
    // 128 random bits with the top one set: positive, never zero, always the same length.
    const openssl::BigNumber serial(BN_new());
    // The random number is written straight into the certificate's own serial INTEGER.
    if (!serial || BN_rand(serial.get(), SerialBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)))
        return openssl::lastError(QStringLiteral("cannot make a serial number"));
    const qint64 seconds = now.toSecsSinceEpoch();
    // notBefore is one day back and notAfter 825 days ahead, e.g. now at 1000000000 s gives
    // 999913600 and 1071280000.
    if (!ASN1_TIME_set(X509_getm_notBefore(certificate), time_t(seconds - BackdatedDays * DaySeconds))
        || !ASN1_TIME_set(X509_getm_notAfter(certificate), time_t(seconds + ValidDays * DaySeconds)))
        return openssl::lastError(QStringLiteral("cannot set the validity"));
    return {};
}

// Both PEM texts on success, or both empty and an error.
struct MadePem
{
    QByteArray certificate;
    QByteArray key;
    QString error;
};

MadePem makePem(const CertificateNames &names, const QDateTime &now)
{
    const openssl::Key key(EVP_EC_gen("P-256"));
    const openssl::Certificate certificate(X509_new());
    if (!key || !certificate)
        return {{}, {}, openssl::lastError(QStringLiteral("cannot make the key"))};
    // Version and public key go in first: the subject key identifier step hashes this key, and
    // signing needs it set.
    if (X509_set_version(certificate.get(), X509_VERSION_3) != 1
        || X509_set_pubkey(certificate.get(), key.get()) != 1)
        return {{}, {}, openssl::lastError(QStringLiteral("cannot start the certificate"))};
    X509 *const made = certificate.get();
    // Run in order, stopping at the first non-empty reason, which is returned unchanged.
    const std::function<QString()> steps[] = {
        [&] { return setSubject(made, names); },
        [&] { return setSerialAndValidity(made, now); },
        [&] { return addAlternativeNames(made, names); },
        [&] { return addExtension(made, NID_basic_constraints, "critical,CA:FALSE"); },
        [&] { return addExtension(made, NID_key_usage, "critical,digitalSignature"); },
        [&] { return addExtension(made, NID_ext_key_usage, "serverAuth"); },
        [&] { return addExtension(made, NID_subject_key_identifier, "hash"); },
    };
    for (const auto &step : steps) {
        if (QString error = step(); !error.isEmpty())
            return {{}, {}, error};
    }
    // Signing comes after every field and extension, since any later change would void the
    // signature.
    if (X509_sign(made, key.get(), EVP_sha256()) <= 0)
        return {{}, {}, openssl::lastError(QStringLiteral("cannot sign the certificate"))};

    const openssl::Bio certificatePem = openssl::writingBio();
    const openssl::Bio keyPem = openssl::secretWritingBio();
    // The null cipher and null passphrase write the private key unencrypted.
    if (!certificatePem || !keyPem || PEM_write_bio_X509(certificatePem.get(), made) != 1
        || PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {{}, {}, openssl::lastError(QStringLiteral("cannot write PEM"))};
    // written copies each BIO's contents into a QByteArray before the BIOs are freed.
    return {openssl::written(certificatePem.get()), openssl::written(keyPem.get()), {}};
}

} // namespace

QString makeSelfSignedCertificate(const CertificateFiles &files, const CertificateNames &names,
                                  const QDateTime &now)
{
    // With neither kind of name the subjectAltName would be empty, so nothing is made.
    if (names.dnsNames.isEmpty() && names.ipAddresses.isEmpty())
        return QStringLiteral("no name or address to make a certificate for");
    MadePem made = makePem(names, now);
    if (!made.error.isEmpty())
        return QStringLiteral("cannot make a certificate: %1").arg(made.error);
    // absolutePath resolves a relative path against the working directory before makeFolder climbs
    // it.
    for (const QString &path : {files.keyPath, files.certificatePath}) {
        if (QString error = makeFolder(QFileInfo(path).absolutePath()); !error.isEmpty())
            return error;
    }
    // The key first: a kill between the two leaves a pair that does not match, which
    // loading refuses and the caller makes again.
    QString error = replaceFile(files.keyPath, made.key, 0600);
    // The key bytes are wiped whether or not the write succeeded; made.key is not used afterwards.
    OPENSSL_cleanse(made.key.data(), size_t(made.key.size()));
    if (error.isEmpty())
        error = replaceFile(files.certificatePath, made.certificate, 0644);
    return error;
}

} // namespace korvanet
