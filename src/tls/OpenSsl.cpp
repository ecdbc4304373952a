/*
 * Helpers that wrap raw OpenSSL calls in the owning handles of the header. They cover memory BIOs
 * to read and write, the thread's error queue turned into one message, and DER round trips between
 * Qt certificates and X509.
 */
#include "tls/OpenSsl.h"

#include <QSslCertificate>

#include <openssl/err.h>

#include <climits>

namespace korvanet::openssl {

QString lastError(const QString &fallback)
{
    // The first error is where it went wrong; the later ones are its callers giving up.
    const unsigned long first = ERR_peek_error();
    // Emptying the queue here keeps a stale reason from reaching the next caller on this thread.
    ERR_clear_error();
    if (first == 0)
        return fallback;
    const char *reason = ERR_reason_error_string(first);
    return reason ? QString::fromLatin1(reason) : fallback;
}

Bio readingBio(const QByteArray &bytes)
{
    // The length is clamped to INT_MAX because this call takes an int.
    return Bio(BIO_new_mem_buf(bytes.constData(), int(qMin<qsizetype>(bytes.size(), INT_MAX))));
}

Bio writingBio()
{
    return Bio(BIO_new(BIO_s_mem()));
}

Bio secretWritingBio()
{
    return Bio(BIO_new(BIO_s_secmem()));
}

QByteArray written(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

Certificate fromQt(const QSslCertificate &certificate)
{
    const QByteArray bytes = certificate.toDer();
    const auto *cursor = reinterpret_cast<const unsigned char *>(bytes.constData());
    return Certificate(d2i_X509(nullptr, &cursor, long(bytes.size())));
}

QByteArray der(X509 *certificate)
{
    // The first call with a null output only measures. The second writes into the sized array and
    // moves the cursor.
    const int size = i2d_X509(certificate, nullptr);
    if (size <= 0)
        return {};
    QByteArray bytes(size, Qt::Uninitialized);
    auto *cursor = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_X509(certificate, &cursor);
    return bytes;
}

} // namespace korvanet::openssl
