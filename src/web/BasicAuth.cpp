#include "web/BasicAuth.h"

#include "base/Log.h"
#include "settings/ShiftJis.h"
#include "web/PasswordHash.h"

#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>

#include <optional>

namespace korvanet {
namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

QString DecBase64(const QString &strE)
{
    const auto result = QByteArray::fromBase64Encoding(strE.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result ? fromShiftJis(result.decoded) : QString();
}

Credentials splitCredentials(const QString &decoded)
{
    const qsizetype colon = decoded.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    return {decoded.left(colon), decoded.mid(colon + 1)};
}

QString UnauthorizedPage()
{
    return QStringLiteral("<html>\r\n401.2 Access Denied\r\n</html>\r\n");
}

Authenticator::Authenticator(QObject *parent)
    : QObject(parent),
      m_runSecret(QString::fromLatin1(randomBytes(24).toBase64(QByteArray::Base64UrlEncoding))),
      m_tagKey(randomBytes(32))
{
    m_pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() / 2));
    m_busyLogQuiet.setSingleShot(true);
    m_busyLogQuiet.setInterval(BusyLogInterval);
}

Authenticator::~Authenticator()
{
    // Only derivations already running are waited for.
    m_pool.clear();
}

void Authenticator::setCredentials(const QString &user, const QString &passwordOrHash)
{
    m_user = user;
    m_stored = passwordOrHash;
    m_passedTag.clear();
    ++m_generation;
}

QByteArray Authenticator::passedTag(const QString &user, const QString &password) const
{
    return QMessageAuthenticationCode::hash(user.toUtf8() + '\0' + password.toUtf8(), m_tagKey,
                                            QCryptographicHash::Sha256);
}

std::optional<bool> Authenticator::quickCheck(const QString &user, const QString &password) const
{
    // User names compare with case, as typed in the settings.
    if (user != m_user)
        return false;
    if (constantTimeEquals(password.toUtf8(), m_runSecret.toUtf8()))
        return true;
    if (!PasswordHash::isHash(m_stored))
        return constantTimeEquals(password.toUtf8(), m_stored.toUtf8());
    if (!m_passedTag.isEmpty() && constantTimeEquals(passedTag(user, password), m_passedTag))
        return true;
    return std::nullopt;
}

bool Authenticator::CheckUser(const QString &user, const QString &password) const
{
    if (const auto quick = quickCheck(user, password))
        return *quick;
    return PasswordHash::verify(m_stored, password);
}

void Authenticator::checkUserAsync(const QString &user, const QString &password, QObject *context,
                                   std::function<void(CheckAnswer answer)> done)
{
    if (const auto quick = quickCheck(user, password)) {
        done(*quick ? CheckAnswer::Match : CheckAnswer::NoMatch);
        return;
    }
    // Requests with the same credentials (a browser's parallel first requests)
    // share one derivation.
    const QByteArray tag = passedTag(user, password);
    Waiter waiter{QPointer<QObject>(context), std::move(done)};
    if (const auto it = m_pending.find(tag); it != m_pending.end()) {
        it->waiters.push_back(std::move(waiter));
        return;
    }
    dropAbandoned();
    if (m_pending.size() >= MaxChecksWaiting) {
        reportBusy();
        waiter.done(CheckAnswer::Busy);
        return;
    }
    Pending pending{user, password, {}};
    pending.waiters.push_back(std::move(waiter));
    m_pending.insert(tag, std::move(pending));
    m_queue.push_back(tag);
    startQueued();
}

bool Authenticator::anyoneWaits(const Pending &pending)
{
    return std::any_of(pending.waiters.begin(), pending.waiters.end(),
                       [](const Waiter &waiter) { return !waiter.context.isNull(); });
}

void Authenticator::dropAbandoned()
{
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
    if (m_busyLogQuiet.isActive())
        return;
    m_busyLogQuiet.start();
    qCWarning(lcWeb).noquote() << QStringLiteral(
        "refused logins without checking their password: %1 password checks are already waiting, "
        "probably many wrong passwords at once; logins go through again once these are done "
        "(this line repeats at most once a minute)").arg(MaxChecksWaiting);
}

void Authenticator::startQueued()
{
    while (m_running < m_pool.maxThreadCount() && !m_queue.empty()) {
        const QByteArray tag = m_queue.front();
        m_queue.pop_front();
        const auto it = m_pending.find(tag);
        if (it == m_pending.end())
            continue;
        if (!anyoneWaits(*it)) { // every client of it has gone
            m_pending.erase(it);
            continue;
        }
        ++m_running;
        ++m_derivationsStarted;
        const quint64 generation = m_generation;
        const QString stored = m_stored;
        const QString password = it->password;
        m_pool.start([=, this] {
            const bool ok = PasswordHash::verify(stored, password);
            // Back on the owner's thread. Calls still queued when this object dies die
            // with it; the pool (destroyed first) waits for derivations still running.
            QMetaObject::invokeMethod(this, [=, this] { finishCheck(tag, generation, ok); },
                                      Qt::QueuedConnection);
        });
    }
}

void Authenticator::finishCheck(const QByteArray &tag, quint64 generation, bool ok)
{
    --m_running;
    const Pending done = m_pending.take(tag);
    startQueued();
    if (generation != m_generation) {
        // The credentials changed meanwhile: check against the new ones.
        for (const Waiter &waiter : done.waiters)
            if (waiter.context)
                checkUserAsync(done.user, done.password, waiter.context, waiter.done);
        return;
    }
    if (ok)
        m_passedTag = tag;
    for (const Waiter &waiter : done.waiters)
        if (waiter.context)
            waiter.done(ok ? CheckAnswer::Match : CheckAnswer::NoMatch);
}

} // namespace korvanet
