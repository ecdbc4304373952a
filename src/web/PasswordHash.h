#pragma once

#include <QByteArray>
#include <QString>

namespace korvanet {

class SettingsStore;

// The web password as setting.ini keeps it ("Auth"/"Pass"):
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>", PBKDF2-HMAC-SHA256
// over the password's UTF-8 bytes with a 16-byte random salt.
namespace PasswordHash {

constexpr int DefaultIterations = 100000;

QString hash(const QString &password, int iterations = DefaultIterations);
// True when `stored` has the hash form above (a well-formed one).
bool isHash(const QString &stored);
// Checks `password` against a stored hash, or against a clear stored value (older
// files); constant time in the compared bytes. Takes ~0.2 s for a hash: keep it off
// the main thread.
bool verify(const QString &stored, const QString &password);
// Replaces a clear "Auth"/"Pass" by its hash; returns the value now stored. Blocks
// for the derivation: for tools; the program hashes on the password checks' pool.
QString upgradeStoredPassword(SettingsStore &settings);

} // namespace PasswordHash

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace korvanet
