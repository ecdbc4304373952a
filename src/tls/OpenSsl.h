#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

class QSslCertificate;

// OpenSSL objects owned the C++ way, and the few conversions between them and Qt's types.
namespace korvanet::openssl {

template <auto Free>
struct Freer
{
    template <class T>
    void operator()(T *object) const { Free(object); }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

using Bio = Owned<BIO, BIO_free>;
using BigNumber = Owned<BIGNUM, BN_free>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;
using GeneralNames = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using GeneralName = Owned<GENERAL_NAME, GENERAL_NAME_free>;
using Extension = Owned<X509_EXTENSION, X509_EXTENSION_free>;
// ASN1_IA5STRING and ASN1_OCTET_STRING are both ASN1_STRING.
using String = Owned<ASN1_STRING, ASN1_STRING_free>;

// The reason OpenSSL gave for its last failure on this thread ("no start line"), and the
// thread's error queue emptied; `fallback` when it gave none.
QString lastError(const QString &fallback);
// Reads `bytes`, which must outlive the BIO.
Bio readingBio(const QByteArray &bytes);
Bio writingBio();
// Cleared when freed: for a private key.
Bio secretWritingBio();
// What was written to a writing BIO.
QByteArray written(BIO *bio);
// Null for a null certificate.
Certificate fromQt(const QSslCertificate &certificate);
QByteArray der(X509 *certificate);

} // namespace korvanet::openssl
