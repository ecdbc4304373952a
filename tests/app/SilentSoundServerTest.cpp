// A sound server that takes the connection and never answers: the start-up goes on
// without its capture device list, and the list fills the panel once it answers.
#include "CoreFixture.h"

#include "app/SettingsPanel.h"
#include "encoder/AudioDeviceList.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include <chrono>

namespace korvanet {
namespace {

using namespace std::chrono_literals;

// Holds every connection unanswered until release(), which closes them: the
// client then gives up on the server and lists what else it finds.
class SilentSoundServer
{
public:
    explicit SilentSoundServer(const QString &path)
    {
        m_server.listen(path);
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection())
                m_held.append(socket);
        });
    }
    bool listening() const { return m_server.isListening(); }
    qsizetype held() const { return m_held.size(); }
    void release()
    {
        for (QLocalSocket *socket : std::as_const(m_held))
            socket->abort();
        m_held.clear();
        m_server.close();
    }

private:
    QLocalServer m_server;
    QList<QLocalSocket *> m_held; // children of the server
};

// The sound server the libraries find, for as long as this lives.
class PulseServerVariable
{
public:
    explicit PulseServerVariable(const QString &socketPath)
        : m_had(qEnvironmentVariableIsSet("PULSE_SERVER")), m_old(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", "unix:" + socketPath.toUtf8());
    }
    ~PulseServerVariable()
    {
        if (m_had)
            qputenv("PULSE_SERVER", m_old);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    bool m_had;
    QByteArray m_old;
};

TEST(SilentSoundServer, PagesAnswerWhileTheDeviceListWaits)
{
    const struct { const char *name; std::chrono::milliseconds patience; bool timesOut; } cases[] = {
        {"answers within the patience", 10min, false},
        {"answers after the time-out", 1ms, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir socketDir;
        const QString socketPath = socketDir.filePath("native");
        SilentSoundServer sound(socketPath);
        ASSERT_TRUE(sound.listening());
        PulseServerVariable pulse(socketPath);
        test::LogCapture log("app");
        test::CoreFixture fixture;
        fixture.deviceListPatience = c.patience;
        ASSERT_EQ(fixture.start(), std::nullopt);

        // The listing has reached the server, which holds it.
        ASSERT_TRUE(test::waitUntil([&] { return sound.held() > 0; }));
        const QByteArray page = fixture.get(QStringLiteral("/default.asp"));
        EXPECT_TRUE(page.startsWith("HTTP/1.1 200 ")) << page.left(100).constData();
        EXPECT_TRUE(fixture.core->panel().audioDevices.isEmpty());
        // The device is the stored one meanwhile, and the model that goes with it.
        EXPECT_EQ(fixture.core->panel().audioDevice, DefaultAudioDeviceName);
        if (c.timesOut) {
            EXPECT_TRUE(test::waitUntil([&] { return log.count("the sound server did not answer") == 1; }));
            EXPECT_TRUE(fixture.core->panel().audioDevices.isEmpty());
        }
        EXPECT_GT(sound.held(), 0) << "the listing gave up by itself";

        sound.release();
        ASSERT_TRUE(test::waitUntil([&] { return !fixture.core->panel().audioDevices.isEmpty(); }, 60000));
        EXPECT_EQ(fixture.core->panel().audioDevices.first(), DefaultAudioDeviceName);
        EXPECT_EQ(log.count("the sound server did not answer"), c.timesOut ? 1 : 0)
            << log.lines().join('\n').toStdString();
        fixture.core->shutdown();
        fixture.core.reset();
    }
}

} // namespace
} // namespace korvanet
