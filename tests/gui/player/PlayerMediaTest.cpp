#include "TestSupport.h"

#include "gui/player/PlayerWindowMedia.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

using namespace korvanet;
using korvanet::test::waitUntil;

namespace {

// A live stream as the program's stream server gives it after a cold start:
// audio only as it is made, in real time. A constant 64 kbps MP3, so that bytes
// tell time.
class LiveMp3Server
{
public:
    static constexpr int BytesPerSecond = 64000 / 8;

    LiveMp3Server()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        QObject::connect(&m_pace, &QTimer::timeout, [this] { sendDue(); });
        m_pace.setInterval(20);
    }

    // Makes 20 s of a tone with ffmpeg and listens; false when either fails.
    bool start()
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100",
                      "-t", "20", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0",
                      "-id3v2_version", "0", "-f", "mp3", "-"});
        if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
            return false;
        m_audio = ffmpeg.readAllStandardOutput();
        return !m_audio.isEmpty() && m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    // Audio bytes sent so far.
    qint64 sent() const { return m_sent; }

private:
    void accept()
    {
        m_client = m_server.nextPendingConnection();
        QObject::connect(m_client, &QTcpSocket::readyRead, [this] {
            m_head += m_client->readAll();
            if (m_clock.isValid() || !m_head.contains("\r\n\r\n"))
                return;
            m_client->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            m_clock.start();
            m_pace.start();
        });
    }

    void sendDue()
    {
        // Catches up by the clock, so a late tick sends no less than real time.
        const qint64 due = qMin(m_clock.elapsed() * BytesPerSecond / 1000, qint64(m_audio.size()));
        if (due > m_sent && m_client->state() == QAbstractSocket::ConnectedState) {
            m_client->write(m_audio.mid(m_sent, due - m_sent));
            m_sent = due;
        }
    }

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_audio;
    QByteArray m_head;
    QTimer m_pace;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
};

TEST(PlayerMedia, PlaysOnlyOnceThePrerollIsBuffered)
{
    LiveMp3Server stream;
    ASSERT_TRUE(stream.start()) << "ffmpeg could not make the test stream";
    std::optional<qint64> sentWhenLoaded;
    std::optional<qint64> sentWhenPlaying;
    PlayerMedia media;
    // Reported from the player's thread, taken here on this one.
    QObject::connect(&media, &PlayerMedia::sourceTaken, &media, [&] { sentWhenLoaded = stream.sent(); });
    QObject::connect(&media, &PlayerMedia::playbackStarted, &media, [&] { sentWhenPlaying = stream.sent(); });

    media.play(stream.url());

    ASSERT_TRUE(waitUntil([&] { return sentWhenPlaying.has_value(); }, 15000));
    ASSERT_TRUE(sentWhenLoaded.has_value());
    // What arrived between loading and playing is what the player has ahead of it.
    const qint64 buffered = *sentWhenPlaying - *sentWhenLoaded;
    EXPECT_GE(buffered, qint64(PlayerMedia::PrerollMs) * LiveMp3Server::BytesPerSecond / 1000 * 9 / 10)
        << "only " << buffered * 1000 / LiveMp3Server::BytesPerSecond << " ms were buffered";
    EXPECT_EQ(media.source(), stream.url());
}

} // namespace
