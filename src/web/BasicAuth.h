#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

namespace korvanet {

// Standard Base64, the bytes read as Shift_JIS; the empty text on bad input.
QString DecBase64(const QString &strE);

struct Credentials
{
    QString user;
    QString password;
};

// "user:pass:word" → {"user", "pass:word"}; no colon (or nothing) → both empty.
Credentials splitCredentials(const QString &decoded);

// The body of the 401 response.
QString UnauthorizedPage();

// Holds the configured user name and password (clear or hashed) and this run's
// secret, and answers whether a pair of credentials matches them.
class Authenticator : public QObject
{
    Q_OBJECT
public:
    explicit Authenticator(QObject *parent = nullptr);
    ~Authenticator() override;

    void setCredentials(const QString &user, const QString &passwordOrHash);
    // Accepted as the password of the configured user name; made at start, never stored.
    const QString &runSecret() const { return m_runSecret; }

    // Blocks for a hashed password's derivation (~0.2 s); for tools and tests.
    bool CheckUser(const QString &user, const QString &password) const;
    // Answers on the calling thread's event loop, at once when it can (user name,
    // run secret, a clear password, credentials that already passed), else after
    // the derivation ran on a worker thread. `done` is not called after `context` is gone.
    void checkUserAsync(const QString &user, const QString &password, QObject *context,
                        std::function<void(bool ok)> done);

private:
    // Decides without the derivation when it can.
    std::optional<bool> quickCheck(const QString &user, const QString &password) const;
    QByteArray passedTag(const QString &user, const QString &password) const;
    void finishCheck(const QByteArray &tag, const QString &user, const QString &password,
                     quint64 generation, bool ok);

    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(bool ok)> done;
    };

    QString m_user;
    QString m_stored;
    QString m_runSecret;
    QByteArray m_tagKey;         // per-run key of the passed-credentials tag
    QByteArray m_passedTag;      // credentials that matched the current hash
    QHash<QByteArray, std::vector<Waiter>> m_pending; // derivations running, by tag
    quint64 m_generation = 0;    // bumped by setCredentials; stale answers are dropped
    QThreadPool m_pool;          // last: its destructor waits for running derivations
};

} // namespace korvanet
