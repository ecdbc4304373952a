/*
 * Finds the network's internet address by asking configured echo services over HTTP. A discovery
 * page may name up to two lookup pages as URL(...) text, and each lookup page answers with
 * IP(...); between cuts both out. Each request goes through fetch, whose answer usually arrives
 * later as a continuation. Every step therefore hands its callback on to the next, and every path
 * ends by calling it once. GetWanAddress tries the local address table first and asks the services
 * only when that address looks private.
 */
#include "network/GlobalAddressLookup.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MinuteText.h"
#include "network/AdapterInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace korvanet {
namespace {

constexpr int FetchTimeoutMs = 30000;

} // namespace

// The network manager is a child of this object and is deleted with it.
GlobalAddressLookup::GlobalAddressLookup(const SettingsStore &settings, const Clock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_network(new QNetworkAccessManager(this))
{
}

std::optional<QString> GlobalAddressLookup::between(const QString &text, const QString &open,
                                                    qsizetype from, qsizetype *next)
{
    // Example: with text "x URL(a.b) y" and open "URL(", start is 2 and close is 9. The result is
    // "a.b", and next becomes 10.
    const qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char(')'), start);
    if (close < 0)
        return std::nullopt;
    if (next)
        *next = close + 1;
    return text.mid(start + open.size(), close - start - open.size());
}

void GlobalAddressLookup::fetch(const QString &url, std::function<void(const QString &)> answered)
{
    // An empty location is answered at once with the empty text, before fetch returns.
    if (url.isEmpty()) {
        answered({});
        return;
    }
    // The time appended keeps caches from answering for the service.
    const QString withTime = url + QLatin1Char('?')
        + SecondText(m_clock.now());
    QNetworkRequest request{QUrl(withTime)};
    request.setTransferTimeout(FetchTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, url, answered = std::move(answered)] {
        reply->deleteLater();
        // A failed or timed-out request is logged and answered with the empty text, so callers
        // cannot tell it from an empty page.
        if (reply->error() != QNetworkReply::NoError) {
            qCInfo(lcNetwork).noquote() << "address lookup at" << url << "failed:" << reply->errorString();
            answered({});
            return;
        }
        answered(QString::fromLatin1(reply->readAll()));
    });
}

void GlobalAddressLookup::LookupGlobalAddress(std::function<void(const QString &)> done)
{
    const QString first = m_settings.globalIp("Discovery1");
    const QString second = m_settings.globalIp("Discovery2");
    if (first.isEmpty() && second.isEmpty() && m_settings.globalIp("LookupPage").isEmpty()) {
        qCInfo(lcNetwork) << "no address-echo service is configured ([GlobalIP] in setting.ini);"
                             " the internet address is not looked up";
        done({});
        return;
    }
    // Discovery2 is asked only when Discovery1's page holds no URL(. An empty Discovery1 answers
    // empty and so goes straight to Discovery2. When both are empty, the empty text reaches
    // onDiscovery, which then falls back to LookupPage.
    fetch(first, [this, second, done = std::move(done)](const QString &text) mutable {
        if (text.contains(QLatin1String("URL("), Qt::CaseInsensitive)) {
            onDiscovery(text, std::move(done));
            return;
        }
        fetch(second, [this, done = std::move(done)](const QString &secondText) mutable {
            onDiscovery(secondText, std::move(done));
        });
    });
}

void GlobalAddressLookup::GetWanAddress(const QStringList &addressTable,
                                        std::function<void(const QString &)> done)
{
    const QString own = GetTableAddress(addressTable);
    if (!isPrivateCandidate(own)) {
        done(own);
        return;
    }
    // The service's answer must itself look public; an empty or private answer becomes "Error".
    LookupGlobalAddress([done = std::move(done)](const QString &found) {
        done(isPrivateCandidate(found) ? QStringLiteral("Error") : found);
    });
}

void GlobalAddressLookup::onDiscovery(const QString &text, std::function<void(const QString &)> done)
{
    qsizetype after = 0;
    QString lookup1 = between(text, QStringLiteral("URL("), 0, &after).value_or(QString());
    // The second lookup location is searched for only after the end of the first, and only when a
    // first was found.
    const QString lookup2 = lookup1.isEmpty()
        ? QString()
        : between(text, QStringLiteral("URL("), after).value_or(QString());
    if (lookup1.isEmpty())
        lookup1 = m_settings.globalIp("LookupPage");
    fetch(lookup1, [this, lookup2, done = std::move(done)](const QString &answer) mutable {
        // "IP()" is an answer too: the service knows no address. Only a first lookup
        // without one sends the question to the second.
        const std::optional<QString> address = between(answer, QStringLiteral("IP("));
        if (address || lookup2.isEmpty()) {
            done(address.value_or(QString()));
            return;
        }
        fetch(lookup2, [done = std::move(done)](const QString &secondAnswer) {
            done(between(secondAnswer, QStringLiteral("IP(")).value_or(QString()));
        });
    });
}

} // namespace korvanet
