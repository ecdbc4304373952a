#include "gui/player/PlayerWindowMedia.h"

#include "base/Log.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>

namespace korvanet {

PlayerMedia::PlayerMedia(QObject *parent) : QObject(parent), m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("player media"));
    m_context->moveToThread(&m_thread);
    // The context and the player with it are deleted on their own thread as it ends.
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

PlayerMedia::~PlayerMedia()
{
    close();
    m_thread.quit();
    m_thread.wait();
}

void PlayerMedia::play(const QUrl &url)
{
    m_source = url;
    // Without an output device a QAudioOutput crashes; the player then plays silently.
    const bool withOutput = !QMediaDevices::audioOutputs().isEmpty();
    const bool muted = m_muted;
    QMetaObject::invokeMethod(m_context, [this, url, withOutput, muted] {
        delete std::exchange(m_player, nullptr);
        m_player = new QMediaPlayer(m_context);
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
                    QTimer::singleShot(PrerollMs, player, &QMediaPlayer::play);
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
    });
}

void PlayerMedia::close()
{
    m_source.clear();
    QMetaObject::invokeMethod(m_context, [this] {
        if (!m_player)
            return;
        m_player->pause();
        delete std::exchange(m_player, nullptr);
    });
}

void PlayerMedia::setMuted(bool muted)
{
    m_muted = muted;
    QMetaObject::invokeMethod(m_context, [this, muted] {
        if (m_player && m_player->audioOutput())
            m_player->audioOutput()->setMuted(muted);
    });
}

} // namespace korvanet
