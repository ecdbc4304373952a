#pragma once

#include "web/LoginThrottle.h"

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
    Busy,      // too many password checks waiting: refused without checking
    BackedOff, // the client address is in a back-off after wrong logins: refused without checking
};

// Holds the configured user name and password (clear or hashed) and this run's
// secret, and answers whether a pair of credentials matches them.
//
// Guessing is throttled per client address (LoginThrottle). During an address's
// back-off nothing from it is checked, so its guesses neither cost nor tell anything;
// only two things still pass there: the credentials that had passed from that same
// address before the back-off began (a household behind one address keeps working
// while one of its devices guesses), and the run secret from loopback (the player
// window). Credentials that passed from another address do not: that would let a
// guesser test against them at full speed. So that a flood from one address never
// holds up anybody else:
// - an address may have at most as many distinct credentials checked at one time as it
//   has wrong logins left before its back-off (5 for a new address);
// - the workers take first the checks of addresses with the fewest wrong logins, then
//   of those with the fewest checks running; one worker more than usual is kept for an
//   address without wrong logins or a running check, so a new address does not even
//   wait for the derivations already running;
// - MaxChecksWaiting caps all checks running or waiting as a backstop, but never
//   refuses an address's first check while it has no wrong login: those are bounded by
//   the web server's connection slots anyway.
// A wrong user name runs the same derivation as a wrong password, so the answer time
// does not tell whether a user name exists.
//
// Lives on the main thread; only the derivations run on the pool's threads.
class Authenticator : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxChecksWaiting = 8;
    // Addresses remembered as having passed with the current credentials.
    static constexpr qsizetype MaxPassedAddresses = LoginThrottle::MaxAddresses;
    static constexpr std::chrono::milliseconds BusyLogInterval{60000};

    explicit Authenticator(const Clock &clock, QObject *parent = nullptr);
    ~Authenticator() override;

    void setCredentials(const QString &user, const QString &passwordOrHash);
    // The same password, now held as `hash`: whoever passed with it still passes, so
    // the upgrade of a clear password costs nobody a derivation.
    void keepPasswordAs(const QString &hash);
    // Accepted as the password of the configured user name; made at start, never stored.
    const QString &runSecret() const { return m_runSecret; }

    // Blocks for a hashed password's derivation (~0.2 s); for tools and tests. Not
    // throttled.
    bool CheckUser(const QString &user, const QString &password) const;
    // Answers a login from `address` on the calling thread's event loop: at once when
    // it can (run secret, credentials that already passed, a clear password, a
    // refusal), else after the derivation ran on a worker thread. `done` is not called
    // after `context` is gone, and a derivation nobody waits for any more is not started.
    void checkUserAsync(const QString &address, const Credentials &credentials, QObject *context,
                        std::function<void(CheckAnswer answer)> done);

    // Derives the stored form of `password` (PasswordHash::hash, about a quarter
    // second) on a worker thread of the pool the checks use, and calls `done` with it
    // on this object's thread; never after `context` is gone.
    void hashPasswordAsync(const QString &password, QObject *context,
                           std::function<void(const QString &hash)> done);

    // Seam for tests: derivations handed to a worker thread so far.
    quint64 derivationsStarted() const { return m_derivationsStarted; }

private:
    struct Waiter
    {
        QString address;
        QPointer<QObject> context;
        std::function<void(CheckAnswer answer)> done;
    };
    struct Pending
    {
        QString address; // whose checks-at-one-time it counts against
        Credentials credentials;
        bool userMatches = false;
        bool running = false;
        std::vector<Waiter> waiters;
    };
    static bool anyoneWaits(const Pending &pending);

    bool userMatches(const QString &user) const;
    // Run secret or credentials that matched the current hash: no check needed.
    bool knownGood(const Credentials &credentials) const;
    bool isRunSecret(const Credentials &credentials) const;
    bool isPassedTag(const Credentials &credentials) const;
    // The only credentials served to an address in its back-off.
    bool passesDuringBackOff(const QString &address, const Credentials &credentials) const;
    void rememberPass(const QString &address);
    QByteArray passedTag(const Credentials &credentials) const;
    std::optional<CheckAnswer> admit(const QString &address);
    qsizetype pendingOf(const QString &address) const;
    void startQueued();
    std::deque<QByteArray>::iterator nextQueued();
    bool mayStart(const QByteArray &tag) const;
    qsizetype runningOf(const QString &address) const;
    void dropAbandoned();
    void reportBusy();
    void record(const QString &address, bool ok);
    void finishCheck(const QByteArray &tag, quint64 generation, bool ok);

    QString m_user;
    QString m_stored;
    QString m_runSecret;
    QByteArray m_tagKey;         // per-run key of the passed-credentials tag
    QByteArray m_passedTag;      // credentials that matched the current password
    // Addresses that passed with the current credentials outside a back-off, with the
    // order of their latest pass.
    QHash<QString, quint64> m_passedFrom;
    quint64 m_passes = 0;
    LoginThrottle m_throttle;
    QHash<QByteArray, Pending> m_pending; // derivations running or queued, by tag
    std::deque<QByteArray> m_queue;       // tags waiting for a worker thread, oldest first
    int m_workers = 1;           // derivations at one time, besides the one kept for new addresses
    int m_running = 0;
    quint64 m_derivationsStarted = 0;
    QTimer m_busyLogQuiet;       // running while a busy refusal was logged recently
    quint64 m_generation = 0;    // bumped by setCredentials; stale answers are dropped
    QThreadPool m_pool;          // last: its destructor waits for running derivations
};

} // namespace korvanet
