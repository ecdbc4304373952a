#pragma once

#include <QObject>
#include <QThread>
#include <QUrl>

class QMediaPlayer;

namespace korvanet {

// The player window's media player (`WindowsMediaPlayer1`). Qt's FFmpeg backend
// opens and probes a stream inside setSource(), and the live stream server
// answers on the main thread, so the player runs on a thread of its own; the
// window only hands it URLs. Closing deletes the player (its stop() seeks the
// live stream and can hang).
class PlayerMedia : public QObject
{
    Q_OBJECT
public:
    explicit PlayerMedia(QObject *parent = nullptr);
    ~PlayerMedia() override;

    // Sets the player's URL and starts playing.
    void play(const QUrl &url);
    // Closes the player: nothing plays, no URL.
    void close();
    void setMuted(bool muted);

    QUrl source() const { return m_source; }
    bool muted() const { return m_muted; }

Q_SIGNALS:
    // The media player itself has taken the URL (reported from its thread).
    void sourceTaken(const QUrl &url);

private:
    QThread m_thread;
    QObject *m_context;               // lives on m_thread; parent of the player
    QMediaPlayer *m_player = nullptr; // touched on m_thread only
    QUrl m_source;
    bool m_muted = false;
};

} // namespace korvanet
