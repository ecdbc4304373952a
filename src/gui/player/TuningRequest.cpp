/*
 * Builds the loopback URLs the player window uses and sends its tuning request. PresetPath joins
 * the control route with the preset's parameter and key, PlayerStreamUrl points at the local
 * streaming port, and TuningRequest keeps at most one GET in flight in m_reply, reporting each
 * outcome through the callback given to send.
 */
#include "gui/player/TuningRequest.h"

#include "base/Log.h"
#include "settings/Settings.h"
#include "base/ShiftJis.h"
#include "tuner/PresetTable.h"
#include "web/Routes.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace korvanet {

QString PresetPath(int index)
{
    const QString key = presetKey(index);
    // A preset without a key gives an empty path rather than a query with an empty value.
    if (key.isEmpty())
        return {};
    return RoutePath(PageName::Control) + QStringLiteral("?%1=%2").arg(presetParameter(index), key);
}

QUrl PlayerStreamUrl(const SettingsReader &settings)
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + settings.streamingPortOrDefault());
}

TuningRequest::TuningRequest(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // The request goes to this computer only, never through a configured proxy.
    m_network->setProxy(QNetworkProxy::NoProxy);
}

void TuningRequest::send(const QUrl &url, const QString &user, const QString &password,
                         std::function<void(bool ok)> done)
{
    cancel();
    QNetworkRequest request(url);
    // The server reads credentials as Shift_JIS, as it reads everything on its wire.
    request.setRawHeader("Authorization",
                         "Basic " + toShiftJis(user + QLatin1Char(':') + password).toBase64());
    request.setTransferTimeout(TimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        // A reply aborted by cancel() no longer matches m_reply, so its callback is skipped; a
        // transfer timeout on the current reply still matches and reaches done with ok false.
        if (reply->error() == QNetworkReply::OperationCanceledError && m_reply != reply)
            return; // dropped by a newer request or a switch-off
        if (m_reply == reply)
            m_reply.clear();
        const bool ok = reply->error() == QNetworkReply::NoError;
        if (!ok)
            qCWarning(lcPlayer).noquote() << "tuning request" << reply->url().toString(QUrl::RemoveUserInfo)
                                       << "failed:" << reply->errorString() << "- the player stays closed";
        if (done)
            done(ok);
    });
}

void TuningRequest::cancel()
{
    if (QNetworkReply *reply = m_reply.data()) {
        // Cleared before abort() so the finished handler sees this reply as dropped and skips its
        // callback.
        m_reply.clear();
        reply->abort();
    }
}

} // namespace korvanet
