#include "gui/player/PlayerWindowMedia.h"

#include "base/Log.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>

namespace korvanet {
namespace {

// How long closing waits for the media thread; a thread inside an open that does
// not answer is left to end by itself.
constexpr int ThreadEndWaitMs = 1000;

} // namespace

// The player and what it needs, on the media thread. Its signals reach PlayerMedia
// queued, so nothing of PlayerMedia is touched from this thread.
class PlayerMediaSide : public QObject
{
    Q_OBJECT
public:
    void play(const QUrl &url, bool withOutput, bool muted);
    void close();
    void setMuted(bool muted);

Q_SIGNALS:
    void sourceTaken(const QUrl &url);
    void playbackStarted();

private:
    QMediaPlayer *m_player = nullptr;
};

void PlayerMediaSide::play(const QUrl &url, bool withOutput, bool muted)
{
    delete std::exchange(m_player, nullptr);
    m_player = new QMediaPlayer(this);
    if (withOutput) {
        auto *output = new QAudioOutput(m_player);
        output->setMuted(muted);
        m_player->setAudioOutput(output);
    }
    QMediaPlayer *player = m_player;
    connect(player, &QMediaPlayer::mediaStatusChanged, player,
            [player, armed = false](QMediaPlayer::MediaStatus status) mutable {
                if (status != QMediaPlayer::LoadedMedia || std::exchange(armed, true))
                    return;
                QTimer::singleShot(PlayerMedia::PrerollMs, player, &QMediaPlayer::play);
            });
    connect(player, &QMediaPlayer::playbackStateChanged, player, [this](QMediaPlayer::PlaybackState state) {
        if (state == QMediaPlayer::PlayingState)
            Q_EMIT playbackStarted();
    });
    connect(player, &QMediaPlayer::errorOccurred, player, [url](QMediaPlayer::Error, const QString &error) {
        qCWarning(lcPlayer).noquote() << "the player cannot play" << url.toString() << ":" << error
                                      << "- it stays silent until the next tune";
    });
    player->setSource(url);
    Q_EMIT sourceTaken(player->source());
}

void PlayerMediaSide::close()
{
    if (!m_player)
        return;
    m_player->pause();
    delete std::exchange(m_player, nullptr);
}

void PlayerMediaSide::setMuted(bool muted)
{
    if (m_player && m_player->audioOutput())
        m_player->audioOutput()->setMuted(muted);
}

PlayerMedia::PlayerMedia(QObject *parent)
    : QObject(parent), m_thread(new QThread), m_side(new PlayerMediaSide)
{
    m_thread->setObjectName(QStringLiteral("player media"));
    m_side->moveToThread(m_thread);
    // The side and the player with it are deleted on their own thread as it ends;
    // the thread object on this one afterwards, unless closing did so already.
    connect(m_thread, &QThread::finished, m_side, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_side, &PlayerMediaSide::sourceTaken, this, &PlayerMedia::sourceTaken, Qt::QueuedConnection);
    connect(m_side, &PlayerMediaSide::playbackStarted, this, &PlayerMedia::playbackStarted,
            Qt::QueuedConnection);
    m_thread->start();
}

PlayerMedia::~PlayerMedia()
{
    close();
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(ThreadEndWaitMs))) {
        delete m_thread;
        return;
    }
    qCInfo(lcPlayer) << "the player's thread is still busy (opening a stream); it ends by itself";
}

void PlayerMedia::play(const QUrl &url)
{
    m_source = url;
    // Without an output device a QAudioOutput crashes; the player then plays silently.
    const bool withOutput = !QMediaDevices::audioOutputs().isEmpty();
    QMetaObject::invokeMethod(m_side, [side = m_side, url, withOutput, muted = m_muted] {
        side->play(url, withOutput, muted);
    });
}

void PlayerMedia::close()
{
    m_source.clear();
    QMetaObject::invokeMethod(m_side, [side = m_side] { side->close(); });
}

void PlayerMedia::setMuted(bool muted)
{
    m_muted = muted;
    QMetaObject::invokeMethod(m_side, [side = m_side, muted] { side->setMuted(muted); });
}

} // namespace korvanet

#include "PlayerWindowMedia.moc"
