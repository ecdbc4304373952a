#pragma once

#include "encoder/StreamPage.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <thread>

class QNetworkAccessManager;

namespace korvanet {

// The URL as the log and the pages may show it: the password replaced by "****".
QString MaskedRelayUrl(const QString &url);

// Where the encoder's worker hands MP3 frames to a relay: any thread, never blocks.
// Held by the worker's run as long as it needs it, whatever becomes of the relay.
class RelayInlet
{
public:
    virtual ~RelayInlet() = default;
    virtual void push(const StreamPage &frame) = 0;
    // Before the first Opus frame: the codec's header, which an Ogg stream starts with.
    virtual void setHeader(const QByteArray &header) = 0;
};

class RelayQueue;

// Pushes the live MP3 frames to an Icecast server as its source, through FFmpeg's
// icecast protocol. The connection lives on a sender thread of its own: a server that
// is slow, gone or refusing never holds up the encoder's worker, whose frames wait in
// a short queue (the oldest dropped past a few seconds). Failures are retried with a
// back-off of 2 s doubling to 60 s, and logged once per streak. The server is
// connected only while audio comes: without it for `IdleSeconds` the connection is
// closed (the server would time the source out), and made again with the next audio.
// Main thread, except where a member says otherwise.
class IcecastRelay : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Waiting,    // no audio from the encoder: not connected
        Connecting,
        OnAir,      // the server took audio within the last `ConfirmMs`
        Stalled,    // connected, but the server has taken nothing for `ConfirmMs`
        Retrying,   // the last attempt failed; `reason` says why
    };
    struct Options
    {
        QString url; // icecast://source:PASSWORD@host:port/mount
        bool ogg = false; // Opus in Ogg; else MP3 as it comes
        QString name;
        QString description;
    };

    explicit IcecastRelay(Options options, QObject *parent = nullptr);
    ~IcecastRelay() override;
    IcecastRelay(const IcecastRelay &) = delete;
    IcecastRelay &operator=(const IcecastRelay &) = delete;

    std::shared_ptr<RelayInlet> inlet() const;
    // The stream title listeners of the server see (the station), sent to the server's
    // metadata page without waiting for it.
    void setStreamTitle(const QString &title);

    State state() const { return m_state; }
    // Why the last attempt failed, while retrying.
    QString reason() const { return m_reason; }
    // The bytes of the frames waiting for the server now. Any thread.
    qsizetype queuedBytes() const;

    static constexpr int FirstRetrySeconds = 2;
    static constexpr int LastRetrySeconds = 60;
    // Below the servers' usual source time-out of 10 s, above a run's restart.
    static constexpr int IdleSeconds = 5;
    static constexpr int ConfirmMs = 10000;

Q_SIGNALS:
    void stateChanged();

private:
    void setState(State state, const QString &reason);
    void onConfirmed();
    void onUnconfirmed();

    Options m_options;
    std::shared_ptr<RelayQueue> m_shared;
    State m_state = State::Waiting;
    QString m_reason;
    // Runs out `ConfirmMs` after the server last took audio.
    QTimer m_unconfirmed;
    QNetworkAccessManager *m_http = nullptr;
    std::thread m_sender;
};

} // namespace korvanet
