#pragma once

#include <QObject>
#include <QUrl>

class QThread;

namespace korvanet {

class PlayerMediaSide;

// The player window's media player (`WindowsMediaPlayer1`). Qt's FFmpeg backend
// opens and probes a stream inside setSource(), and the live stream server
// answers on the main thread, so the player runs on a thread of its own; the
// window only hands it URLs. Closing deletes the player (its stop() seeks the
// live stream and can hang). Destroying this object waits for that thread only a
// moment: a player still opening the program's own stream cannot get its answer
// while the main thread waits. Such a thread ends by itself later, deleting its
// player and itself; it touches nothing of this object.
//
// Playing starts PrerollMs after the stream is loaded, not at once: the backend
// starts rendering with only what its probe read, and a stream whose encoder has
// just started (a cold start) then underruns in its first second, with gaps and
// clicks. Qt 6.4's FFmpeg backend reports no buffering to wait for (its buffer
// progress is always 1 and BufferedMedia comes with play()), but a live stream
// arrives in real time and the backend reads nothing before play(), so the wait
// leaves that much audio buffered ahead of the renderer.
class PlayerMedia : public QObject
{
    Q_OBJECT
public:
    explicit PlayerMedia(QObject *parent = nullptr);
    ~PlayerMedia() override;

    // Audio buffered before playing starts.
    static constexpr int PrerollMs = 1000;

    // Sets the player's URL; playing starts once PrerollMs of it are buffered.
    void play(const QUrl &url);
    // Closes the player: nothing plays, no URL.
    void close();
    void setMuted(bool muted);

    QUrl source() const { return m_source; }
    bool muted() const { return m_muted; }

Q_SIGNALS:
    // The media player itself has taken the URL.
    void sourceTaken(const QUrl &url);
    // The media player has started playing.
    void playbackStarted();

private:
    QThread *m_thread;       // deletes itself once ended, when that is after this object
    PlayerMediaSide *m_side; // lives on m_thread, holds the player; deleted there as it ends
    QUrl m_source;
    bool m_muted = false;
};

} // namespace korvanet
