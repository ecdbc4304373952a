/*
 * Decodes HTTP Basic credentials and checks them against the stored user name and password, which
 * may be a clear password or a hash. Authenticator first tries cheap matches: the per-run secret,
 * and an HMAC tag of the last credentials that passed. Hash checks become Pending entries keyed by
 * that tag, so identical requests share one check. Admission is limited by the throttle and by
 * queue size, and the queue is ranked by wrong logins. Checks run on m_pool; finishCheck runs back
 * on the owner's thread, records the result per address, starts the next queued check and answers
 * the waiters. m_generation makes results computed against credentials since replaced get checked
 * again.
 */
#include "web/BasicAuth.h"

#include "base/Log.h"
#include "base/ShiftJis.h"
#include "web/PasswordHash.h"

#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

namespace korvanet {
namespace {

// Fills count / 4 32-bit words, so count must be a multiple of 4 (24 and 32 here).
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

QString DecBase64(const QString &strE)
{
    // Strict decoding: any invalid Base64 gives an empty string. The bytes are then read as Shift
    // JIS.
    const auto result = QByteArray::fromBase64Encoding(strE.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result ? fromShiftJis(result.decoded) : QString();
}

Credentials splitCredentials(const QString &decoded)
{
    // Splits at the first colon only, so the password may contain colons: "ann:a:b" gives "ann"
    // and "a:b". With no colon, both fields are empty.
    const qsizetype colon = decoded.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    return {decoded.left(colon), decoded.mid(colon + 1)};
}

QString UnauthorizedPage()
{
    return QStringLiteral("<html>\r\n401.2 Access Denied\r\n</html>\r\n");
}

// Both secrets are new on each run: 24 random bytes make a 32-character run secret, and tags made
// under an earlier key never match.
Authenticator::Authenticator(const Clock &clock, QObject *parent)
    : QObject(parent),
      m_runSecret(QString::fromLatin1(randomBytes(24).toBase64(QByteArray::Base64UrlEncoding))),
      m_tagKey(randomBytes(32)),
      m_throttle(clock)
{
    // Half the ideal thread count, at least 1, for password checks. The pool gets one more thread
    // for the extra first-login slot allowed by mayStart: with 8 threads, m_workers is 4 and the
    // pool has 5.
    m_workers = qMax(1, QThread::idealThreadCount() / 2);
    m_pool.setMaxThreadCount(m_workers + 1);
    m_busyLogQuiet.setSingleShot(true);
    m_busyLogQuiet.setInterval(BusyLogInterval);
}

Authenticator::~Authenticator()
{
    // Only derivations already running are waited for.
    m_pool.clear();
}

// Clearing the tag and the addresses forces a full check. Raising the generation makes finishCheck
// re-check any result already under way.
void Authenticator::setCredentials(const QString &user, const QString &passwordOrHash)
{
    m_user = user;
    m_stored = passwordOrHash;
    m_passedTag.clear();
    m_passedFrom.clear();
    ++m_generation;
}

// Keeps the generation and the passed tag, so logins that passed stay valid; only the stored form
// changes.
void Authenticator::keepPasswordAs(const QString &hash)
{
    m_stored = hash;
}

// The NUL separator keeps "ab"/"c" and "a"/"bc" apart. The tag also keys m_pending, so no
// credentials are needed to find a check.
QByteArray Authenticator::passedTag(const Credentials &credentials) const
{
    return QMessageAuthenticationCode::hash(credentials.user.toUtf8() + '\0'
                                                + credentials.password.toUtf8(),
                                            m_tagKey, QCryptographicHash::Sha256);
}

bool Authenticator::userMatches(const QString &user) const
{
    // User names compare with case, as typed in the settings.
    return constantTimeEquals(user.toUtf8(), m_user.toUtf8());
}

bool Authenticator::isRunSecret(const Credentials &credentials) const
{
    return userMatches(credentials.user)
        && constantTimeEquals(credentials.password.toUtf8(), m_runSecret.toUtf8());
}

bool Authenticator::isPassedTag(const Credentials &credentials) const
{
    // An empty tag means nothing has passed since the last setCredentials.
    return !m_passedTag.isEmpty() && constantTimeEquals(passedTag(credentials), m_passedTag);
}

bool Authenticator::knownGood(const Credentials &credentials) const
{
    return isRunSecret(credentials) || isPassedTag(credentials);
}

bool Authenticator::passesDuringBackOff(const QString &address, const Credentials &credentials) const
{
    // During a back-off, the run secret counts only from a loopback address.
    if (isRunSecret(credentials) && QHostAddress(address).isLoopback())
        return true;
    return m_passedFrom.contains(address) && isPassedTag(credentials);
}

void Authenticator::rememberPass(const QString &address)
{
    // A check that was already under way when the back-off began does not count:
    // only what passed before it is served during it.
    if (m_throttle.backedOff(address))
        return;
    // At the limit, the address with the smallest pass counter is dropped, which is the one that
    // passed longest ago. An address already known only gets a new counter.
    if (!m_passedFrom.contains(address) && m_passedFrom.size() >= MaxPassedAddresses) {
        const auto oldest = std::min_element(m_passedFrom.begin(), m_passedFrom.end());
        m_passedFrom.erase(oldest);
    }
    m_passedFrom.insert(address, ++m_passes);
}

bool Authenticator::CheckUser(const QString &user, const QString &password) const
{
    if (knownGood({user, password}))
        return true;
    // Both always run: a wrong user name takes as long as a wrong password.
    const bool userOk = userMatches(user);
    const bool passwordOk = PasswordHash::verify(m_stored, password);
    return userOk && passwordOk;
}

void Authenticator::checkUserAsync(const QString &address, const Credentials &credentials,
                                   QObject *context, std::function<void(CheckAnswer answer)> done)
{
    if (m_throttle.backedOff(address)) {
        done(passesDuringBackOff(address, credentials) ? CheckAnswer::Match : CheckAnswer::BackedOff);
        return;
    }
    if (isRunSecret(credentials)) {
        // Only the throttle is told; the address is not added to m_passedFrom.
        m_throttle.recordSuccess(address);
        done(CheckAnswer::Match);
        return;
    }
    if (isPassedTag(credentials)) {
        record(address, true);
        done(CheckAnswer::Match);
        return;
    }
    // A clear password is compared at once on the caller's thread.
    if (!PasswordHash::isHash(m_stored)) { // a clear password: no derivation to wait for
        const bool ok = CheckUser(credentials.user, credentials.password);
        // Later requests with these credentials then match through isPassedTag without being
        // checked again.
        if (ok)
            m_passedTag = passedTag(credentials);
        record(address, ok);
        done(ok ? CheckAnswer::Match : CheckAnswer::NoMatch);
        return;
    }
    // Requests with the same credentials (a browser's parallel first requests)
    // share one derivation.
    const QByteArray tag = passedTag(credentials);
    Waiter waiter{address, QPointer<QObject>(context), std::move(done)};
    // Joining a check already queued or running skips admit, whatever the address.
    if (const auto it = m_pending.find(tag); it != m_pending.end()) {
        it->waiters.push_back(std::move(waiter));
        return;
    }
    // A refused request is answered at once and nothing is queued.
    if (const auto refusal = admit(address)) {
        waiter.done(*refusal);
        return;
    }
    // The user name is compared now; if the credentials change before the check finishes,
    // finishCheck checks again.
    Pending pending{address, credentials, userMatches(credentials.user), false, {}};
    pending.waiters.push_back(std::move(waiter));
    m_pending.insert(tag, std::move(pending));
    m_queue.push_back(tag);
    startQueued();
}

std::optional<CheckAnswer> Authenticator::admit(const QString &address)
{
    dropAbandoned();
    const qsizetype pendingHere = pendingOf(address);
    // Never more guesses under way than the address has left before its back-off.
    if (pendingHere >= m_throttle.triesLeft(address))
        return CheckAnswer::Busy;
    // A first login from an address is exempt from the MaxChecksWaiting cap.
    const bool firstLogin = pendingHere == 0 && m_throttle.failures(address) == 0;
    if (!firstLogin && m_pending.size() >= MaxChecksWaiting) {
        reportBusy();
        return CheckAnswer::Busy;
    }
    return std::nullopt;
}

qsizetype Authenticator::pendingOf(const QString &address) const
{
    return std::count_if(m_pending.cbegin(), m_pending.cend(),
                         [&](const Pending &pending) { return pending.address == address; });
}

qsizetype Authenticator::runningOf(const QString &address) const
{
    return std::count_if(m_pending.cbegin(), m_pending.cend(), [&](const Pending &pending) {
        return pending.running && pending.address == address;
    });
}

bool Authenticator::anyoneWaits(const Pending &pending)
{
    // A waiter is abandoned once its context object has been destroyed.
    return std::any_of(pending.waiters.begin(), pending.waiters.end(),
                       [](const Waiter &waiter) { return !waiter.context.isNull(); });
}

void Authenticator::dropAbandoned()
{
    // Only queued checks are dropped; running ones stay in m_pending until finishCheck takes them.
    std::erase_if(m_queue, [this](const QByteArray &tag) {
        const auto it = m_pending.find(tag);
        if (it != m_pending.end() && anyoneWaits(*it))
            return false;
        m_pending.remove(tag);
        return true;
    });
}

void Authenticator::reportBusy()
{
    // The single-shot timer limits this warning to one per BusyLogInterval.
    if (m_busyLogQuiet.isActive())
        return;
    m_busyLogQuiet.start();
    qCWarning(lcWeb).noquote() << QStringLiteral(
        "refused logins without checking their password: %1 password checks are already waiting, "
        "probably wrong passwords from several addresses at once; a first login from an address "
        "without wrong ones is still checked (this line repeats at most once a minute)")
        .arg(MaxChecksWaiting);
}

std::deque<QByteArray>::iterator Authenticator::nextQueued()
{
    QHash<QString, qsizetype> running;
    for (const Pending &pending : std::as_const(m_pending))
        if (pending.running)
            ++running[pending.address];
    // Fewest wrong logins first, then fewest checks running; the oldest among equals.
    const auto rank = [&](const QByteArray &tag) {
        const QString &address = m_pending.constFind(tag)->address;
        // Pairs compare failures first. Because < is strict, the earliest of equal entries wins: A
        // queued first with 2 failures loses to a later B with none.
        return std::pair(m_throttle.failures(address), running.value(address));
    };
    auto best = m_queue.begin();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (rank(*it) < rank(*best))
            best = it;
    return best;
}

void Authenticator::startQueued()
{
    dropAbandoned();
    // nextQueued needs a non-empty queue.
    while (!m_queue.empty()) {
        const auto next = nextQueued();
        if (!mayStart(*next)) // nor may any other, ranked after it
            return;
        const QByteArray tag = *next;
        m_queue.erase(next);
        Pending &pending = m_pending[tag];
        pending.running = true;
        ++m_running;
        ++m_derivationsStarted;
        // Copied by value so that the worker thread reads no members; the check uses the stored
        // value as it was at start.
        const quint64 generation = m_generation;
        const QString stored = m_stored;
        const QString password = pending.credentials.password;
        const bool userOk = pending.userMatches;
        m_pool.start([=, this] {
            // The derivation runs for a wrong user name too, so both take the same time.
            const bool ok = PasswordHash::verify(stored, password) && userOk;
            // Back on the owner's thread. Calls still queued when this object dies die
            // with it; the pool (destroyed first) waits for derivations still running.
            QMetaObject::invokeMethod(this, [=, this] { finishCheck(tag, generation, ok); },
                                      Qt::QueuedConnection);
        });
    }
}

void Authenticator::hashPasswordAsync(const QString &password, QObject *context,
                                      std::function<void(const QString &hash)> done)
{
    // Hashing shares the pool but is not counted in m_running. done is skipped if context was
    // destroyed meanwhile.
    m_pool.start([this, password, guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
        const QString hash = PasswordHash::hash(password);
        // Calls still queued when this object dies die with it; the pool waits for
        // derivations still running.
        QMetaObject::invokeMethod(
            this,
            [guard = std::move(guard), done = std::move(done), hash] {
                if (guard)
                    done(hash);
            },
            Qt::QueuedConnection);
    });
}

bool Authenticator::mayStart(const QByteArray &tag) const
{
    // Below m_workers any check may start. At exactly m_workers, one more may start, but only for
    // an address with no failures and none running, which is why the pool has one spare thread.
    if (m_running < m_workers)
        return true;
    const QString &address = m_pending.constFind(tag)->address;
    return m_running == m_workers && m_throttle.failures(address) == 0 && runningOf(address) == 0;
}

void Authenticator::record(const QString &address, bool ok)
{
    // rememberPass runs before recordSuccess, so it still sees the back-off state the guess was
    // checked under.
    if (ok) {
        rememberPass(address);
        m_throttle.recordSuccess(address);
    } else {
        m_throttle.recordFailure(address);
    }
}

void Authenticator::finishCheck(const QByteArray &tag, quint64 generation, bool ok)
{
    --m_running;
    // Taken out before the generation test, so a stale entry never stays behind.
    const Pending done = m_pending.take(tag);
    // A stale result is neither recorded nor answered; each waiter still present is sent through
    // checkUserAsync again.
    if (generation != m_generation) {
        startQueued();
        // The credentials changed meanwhile: check against the new ones.
        for (const Waiter &waiter : done.waiters)
            if (waiter.context)
                checkUserAsync(waiter.address, done.credentials, waiter.context, waiter.done);
        return;
    }
    // Once per address, whether its clients still wait or not: the guess was checked.
    QStringList addresses;
    for (const Waiter &waiter : done.waiters)
        if (!addresses.contains(waiter.address))
            addresses << waiter.address;
    for (const QString &address : std::as_const(addresses))
        record(address, ok);
    // Later requests with these credentials then pass without a hash check.
    if (ok)
        m_passedTag = tag;
    // After recording, so that the next pick sees this result.
    startQueued();
    // Waiters whose context is gone are not called.
    for (const Waiter &waiter : done.waiters)
        if (waiter.context)
            waiter.done(ok ? CheckAnswer::Match : CheckAnswer::NoMatch);
}

} // namespace korvanet
