/*
 * Runs a QMediaPlayer on a worker thread. Each public call records its state on the calling
 * thread, then queues a lambda on m_context, which lives on m_thread. Creation, setSource(), play
 * and deletion of the player therefore all happen there, in call order. play() replaces any
 * existing player, and close() pauses and deletes it.
 */
#include "player/PlayerWindowMedia.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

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
    // Copied so that the lambda applies the mute state of this call, not that of a later
    // setMuted().
    const bool muted = m_muted;
    QMetaObject::invokeMethod(m_context, [this, url, withOutput, muted] {
        // The previous player, if any, is deleted first, so only one plays at a time.
        delete std::exchange(m_player, nullptr);
        m_player = new QMediaPlayer(m_context);
        if (withOutput) {
            auto *output = new QAudioOutput(m_player);
            output->setMuted(muted);
            m_player->setAudioOutput(output);
        }
        m_player->setSource(url);
        m_player->play();
        // Emitted on the player thread; receivers on other threads get it queued.
        Q_EMIT sourceTaken(m_player->source());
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
    // m_muted is also kept for the next play(), whose new QAudioOutput starts with it.
    QMetaObject::invokeMethod(m_context, [this, muted] {
        if (m_player && m_player->audioOutput())
            m_player->audioOutput()->setMuted(muted);
    });
}

} // namespace korvanet
