#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <deque>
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

enum class CheckAnswer
{
    Match,
    NoMatch,
    Busy, // too many password checks waiting: refused without checking
};

// Holds the configured user name and password (clear or hashed) and this run's
// secret, and answers whether a pair of credentials matches them.
class Authenticator : public QObject
{
    Q_OBJECT
public:
    // Distinct credentials whose derivation may run or wait at one time; a flood of
    // wrong passwords beyond that is refused at once instead of delaying everyone.
    static constexpr qsizetype MaxChecksWaiting = 8;
    static constexpr std::chrono::milliseconds BusyLogInterval{60000};

    explicit Authenticator(QObject *parent = nullptr);
    ~Authenticator() override;

    void setCredentials(const QString &user, const QString &passwordOrHash);
    // Accepted as the password of the configured user name; made at start, never stored.
    const QString &runSecret() const { return m_runSecret; }

    // Blocks for a hashed password's derivation (~0.2 s); for tools and tests.
    bool CheckUser(const QString &user, const QString &password) const;
    // Answers on the calling thread's event loop, at once when it can (user name,
    // run secret, a clear password, credentials that already passed, too many
    // checks waiting), else after the derivation ran on a worker thread. `done` is
    // not called after `context` is gone, and a derivation nobody waits for any
    // more is not started.
    void checkUserAsync(const QString &user, const QString &password, QObject *context,
                        std::function<void(CheckAnswer answer)> done);

    // Seam for tests: derivations handed to a worker thread so far.
    quint64 derivationsStarted() const { return m_derivationsStarted; }

private:
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(CheckAnswer answer)> done;
    };
    struct Pending
    {
        QString user;
        QString password;
        std::vector<Waiter> waiters;
    };
    static bool anyoneWaits(const Pending &pending);

    // Decides without the derivation when it can.
    std::optional<bool> quickCheck(const QString &user, const QString &password) const;
    QByteArray passedTag(const QString &user, const QString &password) const;
    void startQueued();
    void dropAbandoned();
    void reportBusy();
    void finishCheck(const QByteArray &tag, quint64 generation, bool ok);

    QString m_user;
    QString m_stored;
    QString m_runSecret;
    QByteArray m_tagKey;         // per-run key of the passed-credentials tag
    QByteArray m_passedTag;      // credentials that matched the current hash
    QHash<QByteArray, Pending> m_pending; // derivations running or queued, by tag
    std::deque<QByteArray> m_queue;       // tags waiting for a worker thread
    int m_running = 0;
    quint64 m_derivationsStarted = 0;
    QTimer m_busyLogQuiet;       // running while a busy refusal was logged recently
    quint64 m_generation = 0;    // bumped by setCredentials; stale answers are dropped
    QThreadPool m_pool;          // last: its destructor waits for running derivations
};

} // namespace korvanet
