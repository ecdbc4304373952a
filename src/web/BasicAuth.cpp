#include "web/BasicAuth.h"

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
}

Authenticator::~Authenticator() = default;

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
                                   std::function<void(bool ok)> done)
{
    if (const auto quick = quickCheck(user, password)) {
        done(*quick);
        return;
    }
    // Requests with the same credentials (a browser's parallel first requests)
    // share one derivation.
    const QByteArray tag = passedTag(user, password);
    std::vector<Waiter> &waiters = m_pending[tag];
    waiters.push_back({QPointer<QObject>(context), std::move(done)});
    if (waiters.size() > 1)
        return;
    const quint64 generation = m_generation;
    const QString stored = m_stored;
    m_pool.start([=, this] {
        const bool ok = PasswordHash::verify(stored, password);
        // Back on the owner's thread. Calls still queued when this object dies die
        // with it; the pool (destroyed first) waits for derivations still running.
        QMetaObject::invokeMethod(this, [=, this] { finishCheck(tag, user, password, generation, ok); },
                                  Qt::QueuedConnection);
    });
}

void Authenticator::finishCheck(const QByteArray &tag, const QString &user, const QString &password,
                                quint64 generation, bool ok)
{
    const std::vector<Waiter> waiters = m_pending.take(tag);
    if (generation != m_generation) {
        // The credentials changed meanwhile: check against the new ones.
        for (const Waiter &waiter : waiters)
            if (waiter.context)
                checkUserAsync(user, password, waiter.context, waiter.done);
        return;
    }
    if (ok)
        m_passedTag = tag;
    for (const Waiter &waiter : waiters)
        if (waiter.context)
            waiter.done(ok);
}

} // namespace korvanet
