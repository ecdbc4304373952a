#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace korvanet {

class SettingsReader;

// "/default.asp?A1=AM1" … "/default.asp?F8=FM8": the control page path of a preset.
QString PresetPath(int index);
// The port texts the player window uses: the stored ones, or "3031"/"3032" when empty.
// "http://127.0.0.1:" + the streaming port: what the player plays.
QUrl PlayerStreamUrl(const SettingsReader &settings);

// The player window's tuning request: the program's own control page, fetched as a
// browser would with the configured user name and this run's secret. One request
// at a time; a new one or cancel() drops the one in flight (its answer is unused).
class TuningRequest : public QObject
{
    Q_OBJECT
public:
    explicit TuningRequest(QObject *parent = nullptr);

    // `done` runs once the answer is in; ok is false when there was none.
    void send(const QUrl &url, const QString &user, const QString &password,
              std::function<void(bool ok)> done);
    void cancel();
    bool pending() const { return !m_reply.isNull(); }

    // The request waits no longer than the transfer control did.
    static constexpr int TimeoutMs = 60000;

private:
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
};

} // namespace korvanet
