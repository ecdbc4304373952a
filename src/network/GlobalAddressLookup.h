#pragma once

#include "settings/Settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace korvanet {

class Clock;
class SettingsStore;


// Asks an address-echo service for this network's internet address. The service's
// three locations are settings (section `GlobalIP`: `Discovery1`, `Discovery2`,
// `LookupPage`); with none set, nothing is asked and the answer is empty.
// Everything runs as continuations on the main thread.
class GlobalAddressLookup : public QObject
{
    Q_OBJECT
public:
    GlobalAddressLookup(const SettingsStore &settings, const Clock &clock, QObject *parent = nullptr);

    // `LookupGlobalAddress`: calls `done` with the address, or the empty text.
    void LookupGlobalAddress(std::function<void(const QString &)> done);

    // `GetWanAddress`: the address table's own address when it looks public,
    // otherwise the service's answer; "Error" when neither is usable.
    void GetWanAddress(const QStringList &addressTable, std::function<void(const QString &)> done);

    // The text strictly between `open` and the first ")" after it, searched from
    // `from` (case-insensitive), empty for "IP()"; none without both. `next` receives
    // the position after the ")".
    static std::optional<QString> between(const QString &text, const QString &open,
                                          qsizetype from = 0, qsizetype *next = nullptr);

private:
    void fetch(const QString &url, std::function<void(const QString &)> answered);
    void onDiscovery(const QString &text, std::function<void(const QString &)> done);

    const SettingsReader m_settings;
    const Clock &m_clock;
    QNetworkAccessManager *m_network;
};

} // namespace korvanet
