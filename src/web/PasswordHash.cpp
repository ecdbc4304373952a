/*
 * Stores and checks the web password as a PBKDF2-SHA256 string. parse splits and checks that
 * string; derive recomputes the key; verify compares the two in constant time. Values not in the
 * hash form are still accepted as clear text. upgradeStoredPassword rewrites such a clear value as
 * a hash.
 */
#include "web/PasswordHash.h"

#include "base/Log.h"
#include "settings/Settings.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace korvanet {
namespace {

constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;
// A hand-edited count outside this range is not a hash we made.
constexpr int MaxIterations = 10000000;
// The first "$" field, which marks a stored value as a hash.
const QLatin1String Scheme("pbkdf2-sha256");

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString &stored, Parsed &out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Exactly four "$" fields are needed, so any extra "$" makes the value count as clear text.
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    if (!ok || out.iterations < 1 || out.iterations > MaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    // Strict base64 decoding fails on any bad character; the key must have the derived length of
    // 32 bytes for verify's comparison to ever match.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != KeyBytes)
        return false;
    out.salt = salt.decoded;
    out.key = key.decoded;
    return true;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    // The password is hashed as UTF-8 bytes, so the same text gives the same key whatever its
    // characters.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, iterations, KeyBytes);
}

} // namespace

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Only a length mismatch returns early; the time spent depends on the lengths, not on where
    // the bytes differ.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace PasswordHash {

QString hash(const QString &password, int iterations)
{
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    // Fills the 16 salt bytes as four 32-bit words from the system generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          SaltBytes / 4);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

bool isHash(const QString &stored)
{
    Parsed parsed;
    return parse(stored, parsed);
}

bool verify(const QString &stored, const QString &password)
{
    Parsed parsed;
    if (!parse(stored, parsed))
        return constantTimeEquals(stored.toUtf8(), password.toUtf8());
    return constantTimeEquals(derive(password, parsed.salt, parsed.iterations), parsed.key);
}

QString upgradeStoredPassword(SettingsStore &settings)
{
    Settings typed(settings);
    const QString stored = typed.storedPassword();
    // Empty or already hashed values are returned as they are, so calling this twice hashes only
    // once.
    if (stored.isEmpty() || isHash(stored))
        return stored;
    const QString hashed = hash(stored);
    // Writes the hash over the clear value before logging that the clear value is gone.
    typed.setStoredPassword(hashed);
    qCInfo(lcWeb) << "the web password in setting.ini was stored in clear; it is now stored as a"
                     " salted hash and the clear value is gone";
    return hashed;
}

} // namespace PasswordHash
} // namespace korvanet
