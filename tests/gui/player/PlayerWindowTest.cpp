/*
 * Tests the player window through the shared fixture: tuning by preset button and by the tuner,
 * the frequency, clock and lamp displays, muting, hiding to the notification area, saving position
 * on close, recording with a title, and the page buttons. Each test writes settings into the
 * fixture's store before makeWindow(), because the window reads them when it is built.
 * FakeWebServer and SilentListener stand in for servers the window talks to. threadsNamed counts
 * this process's threads by name, so a test can see the player's media thread start and end.
 */
#include "NotificationAreaStandIn.h"
#include "PlayerFixture.h"
#include "app/SettingsApply.h"
#include "settings/Settings.h"

#include "app/EncodingRun.h"
#include "encoder/CaptureDevice.h"
#include "gui/player/PlayerDisplay.h"
#include "gui/player/PlayerSkin.h"
#include "gui/player/PlayerSkinButton.h"
#include "gui/player/TitleDialog.h"
#include "gui/player/PlayerWindowMedia.h"
#include "gui/player/TuningRequest.h"
#include "settings/SettingsStore.h"
#include "tuner/PresetTable.h"
#include "tuner/Tuner.h"
#include "web/WebServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace korvanet;
using korvanet::test::PlayerFixture;
using korvanet::test::waitUntil;

namespace {

using PlayerWindowTest = PlayerFixture;

// Answers one request like the program's web server and keeps its head.
struct FakeWebServer
{
    // Keeps QObject parents away from the server; the sockets it hands out are children of it and
    // go with it when the struct is destroyed.
    QTcpServer server;
    // Bytes read so far, added to across reads and connections, so a test can inspect the full
    // request head.
    QByteArray head;

    // Answers only once the blank line that ends a head has arrived; a head split over several
    // reads is gathered first.
    bool listen(quint16 port)
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                head += socket->readAll();
                if (!head.contains("\r\n\r\n"))
                    return;
                // The body is exactly the six bytes of "<html>", matching Content-Length, and
                // Connection: close tells the client no further request follows.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n<html>");
                socket->disconnectFromHost();
            });
        });
        // Listens only on loopback; returns false if the port is already taken.
        return server.listen(QHostAddress::LocalHost, port);
    }
};

// A listener on 127.0.0.1 that takes connections and never answers them. It is
// closed (its waiting connections reset) by close(), or after `hangEnd` whatever
// the test does, so that a test of a hang does not hang itself.
class SilentListener
{
public:
    // The socket is bound with port 0, so the kernel picks a free loopback port, and getsockname
    // reads that port back. If bind, listen or getsockname fails, m_port stays 0.
    explicit SilentListener(std::chrono::milliseconds hangEnd)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // A backlog of 4 is enough for the single connection a test makes; the kernel completes
        // connections into this queue even though accept is never called.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_fd, 4) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        // The watchdog waits until close() sets m_fd below zero or hangEnd passes, then closes the
        // socket either way, so a stuck client sees its connection reset.
        m_watchdog = std::thread([this, hangEnd] {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, hangEnd, [this] { return m_fd < 0; });
            closeLocked();
        });
    }
    // close() must run before join(): it wakes the watchdog, which would otherwise wait the full
    // hangEnd.
    ~SilentListener()
    {
        close();
        m_watchdog.join();
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    // A connection is waiting to be accepted (and never will be).
    bool connected()
    {
        const std::lock_guard lock(m_mutex);
        // On a listening socket, POLLIN means a connection is queued for accept; a zero timeout
        // makes this a check that does not wait.
        pollfd ready{m_fd, POLLIN, 0};
        return m_fd >= 0 && ::poll(&ready, 1, 0) == 1;
    }
    void close()
    {
        const std::lock_guard lock(m_mutex);
        closeLocked();
        m_changed.notify_all();
    }

private:
    // The caller must hold m_mutex. std::exchange sets m_fd to -1 before the close, so a second
    // call, from close() or the watchdog, does nothing.
    void closeLocked()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // -1 means closed; the watchdog's wait predicate and connected() both rely on this.
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_watchdog;
};

// Threads of this process named `name`.
int threadsNamed(const QString &name)
{
    // Reads /proc/self/task/<tid>/comm for each thread, so this works only on Linux, and it sees
    // names of at most 15 characters.
    int n = 0;
    for (const QFileInfo &task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++n;
    }
    return n;
}

// A window closed while its player opens a stream that does not answer (as the
// program's own stream cannot while the main thread waits) is gone at once; the
// player's thread ends by itself once the open gives up.
TEST_F(PlayerWindowTest, ClosesWhileItsPlayerOpensAStreamThatDoesNotAnswer)
{
    const QString mediaThread = QStringLiteral("player media");
    // Counts against the number already running, so media threads left by other tests in the same
    // process do not disturb the check.
    const int threadsBefore = threadsNamed(mediaThread);
    // Ten seconds bounds the hang: if the test fails before silent.close(), the watchdog still
    // resets the connection.
    SilentListener silent(std::chrono::seconds(10));
    makeWindow();
    // Waits for the window's own media thread to exist before playing, so the later count can
    // return to threadsBefore only if that thread ends.
    ASSERT_TRUE(waitUntil([&] { return threadsNamed(mediaThread) == threadsBefore + 1; }));
    window->media().play(silent.url());
    // A queued connection proves the player is inside its open and blocked, because nothing on the
    // other side ever answers.
    ASSERT_TRUE(waitUntil([&] { return silent.connected(); }, 10000));

    QElapsedTimer closing;
    closing.start();
    // Destroying the window while the open is blocked must not wait for the media thread; more
    // than three seconds counts as waiting.
    window.reset();
    EXPECT_LT(closing.elapsed(), 3000) << "the window waited for its player's open";

    // Resetting the queued connection makes the open fail, which lets the detached media thread
    // finish.
    silent.close();
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(mediaThread) == threadsBefore; }, 10000))
        << "the player's thread did not end";
}

TEST_F(PlayerWindowTest, PresetRequestsItsControlPageThenPlaysTheStreamingPort)
{
    // Port 8080 must be free for this test, because the window is given it as the web server port.
    FakeWebServer web;
    ASSERT_TRUE(web.listen(8080)) << "port 8080 is taken on this machine";
    const QString streaming = QString::number(freePort());
    // The user and the run secret make up the Basic credentials checked below.
    store().WriteSetting("WebServer", "Port", "8080");
    store().WriteSetting("Streaming", "Port", streaming);
    store().WriteSetting("Auth", "User", "listener");
    // Station-11 names the button at index 10: setting sections count from one, button indexes
    // from zero.
    store().WriteSetting("Station-11", "Name", "FM Minato");
    makeWindow();
    QSignalSpy taken(&window->media(), &PlayerMedia::sourceTaken);

    // Index 10 is FM3, so the control page request carries F3=FM3.
    window->Option1[10]->click();

    EXPECT_EQ(window->lblStation->text(), "FM Minato");
    ASSERT_TRUE(waitUntil([&] { return taken.count() > 0; }));
    const QUrl stream("http://127.0.0.1:" + streaming);
    // The stream URL is loopback on the streaming port, not on the web server port that received
    // the control request.
    EXPECT_EQ(taken.at(0).at(0).toUrl(), stream);
    EXPECT_EQ(window->media().source(), stream);
    EXPECT_TRUE(web.head.startsWith("GET /default.asp?F3=FM3 HTTP/1.1\r\n")) << web.head.constData();
    EXPECT_TRUE(web.head.contains("\r\nHost: 127.0.0.1:8080\r\n"));
    // Basic credentials are base64 of "user:password" with the web server's run secret as
    // password.
    const QByteArray credentials = ("listener:" + core->webServer().runSecret()).toUtf8().toBase64();
    EXPECT_TRUE(web.head.contains("\r\nAuthorization: Basic " + credentials + "\r\n"));
    EXPECT_TRUE(window->Option1[10]->isChecked());
}

TEST_F(PlayerWindowTest, PresetPathsAndPortDefaults)
{
    // The table shows indexes 0 to 7 map to AM1 to AM8 and 8 to 15 to FM1 to FM8, with the A or F
    // key numbered like the preset.
    const QStringList expected = {"/default.asp?A1=AM1", "/default.asp?A8=AM8", "/default.asp?F1=FM1",
                                  "/default.asp?F3=FM3", "/default.asp?F8=FM8"};
    const int indexes[] = {0, 7, 8, 10, 15};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PresetPath(indexes[i]), expected[i]);
    // With nothing written to the store, the web port falls back to 3031 and the stream URL to
    // loopback port 3032.
    EXPECT_EQ(SettingsReader(store()).webPortOrDefault(), "3031");
    EXPECT_EQ(PlayerStreamUrl(SettingsReader(store())), QUrl("http://127.0.0.1:3032"));
}

TEST_F(PlayerWindowTest, OwnWebServerTunesThenSecondClickSwitchesOff)
{
    // The program's own web server is started here, so the tuning request reaches a real handler
    // instead of a fake.
    useOwnPorts();
    makeWindow();
    ASSERT_EQ(core->start(), std::nullopt);
    ASSERT_TRUE(core->webServer().WebServerStarted());

    window->Option1[8]->click();
    // The stream is played only after the web server has answered the tuning request, so waiting
    // on the source waits for that answer.
    ASSERT_TRUE(waitUntil([&] { return !window->media().source().isEmpty(); }));
    EXPECT_EQ(store().ReadSetting("Station", "Current"), "FM1");
    EXPECT_EQ(window->CurrentPresetIndex(), 8);
    EXPECT_EQ(window->frequencyText(), "83.6");
    EXPECT_TRUE(window->Option1[8]->isChecked());

    QSignalSpy encoderButtons(&core->encodingRun(), &EncodingRun::buttonsChanged);
    // A second click on the checked button switches off: no preset in the window or tuner, no
    // source, and encoding stopped with its start button enabled again.
    window->Option1[8]->click();

    EXPECT_FALSE(window->Option1[8]->isChecked());
    EXPECT_EQ(window->CurrentPresetIndex(), -1);
    EXPECT_EQ(core->tuner().CurrentPresetIndex(), -1);
    EXPECT_TRUE(window->media().source().isEmpty());
    EXPECT_GE(encoderButtons.count(), 1);
    EXPECT_TRUE(core->encodingRun().Command2Enabled());
    EXPECT_FALSE(core->encodingRun().IsEncoding());

    // Clicked once more, it tunes anew.
    window->Option1[8]->click();
    EXPECT_TRUE(window->Option1[8]->isChecked());
    EXPECT_TRUE(window->tuningRequest().pending());
}

TEST_F(PlayerWindowTest, JapaneseUserNameTunesThroughTheOwnWebServer)
{
    useOwnPorts();
    // A non-ASCII user name has to survive the Basic credentials on both sides, or the own web
    // server refuses the request.
    store().WriteSetting("Auth", "User", "ラジオ");
    makeWindow();
    ASSERT_EQ(core->start(), std::nullopt);
    ASSERT_TRUE(core->webServer().WebServerStarted());

    window->Option1[10]->click();

    ASSERT_TRUE(waitUntil([&] { return !window->media().source().isEmpty(); }))
        << "the own web server refused the tuning request";
    EXPECT_EQ(store().ReadSetting("Station", "Current"), "FM3");
    EXPECT_EQ(core->tuner().CurrentPresetIndex(), 10);
}

TEST_F(PlayerWindowTest, TuneFromTheWebPageSelectsTheButtonWithoutARequest)
{
    store().WriteSetting("Station-10", "Name", "Bay FM");
    store().WriteSetting("Station-3", "Name", "AM Three");
    makeWindow();
    SettingsStore written = store();
    Settings settings(written);
    // The preset table is built from the settings written above, so TunePreset can find FM2 and
    // AM3 in it.
    InitPresetTable(settings);

    // A tune made elsewhere selects the button and updates the display, but sends no request and
    // plays nothing, since the tuner is already set.
    core->tuner().TunePreset("FM2");

    EXPECT_TRUE(window->Option1[9]->isChecked());
    EXPECT_EQ(window->CurrentPresetIndex(), 9);
    EXPECT_EQ(window->lblStation->text(), "Bay FM");
    EXPECT_EQ(window->frequencyText(), "84.7");
    EXPECT_EQ(window->Label2->text(), "MHz");
    EXPECT_FALSE(window->tuningRequest().pending());
    EXPECT_TRUE(window->media().source().isEmpty());

    core->tuner().TunePreset("AM3");
    EXPECT_TRUE(window->Option1[2]->isChecked());
    EXPECT_FALSE(window->Option1[9]->isChecked());
    EXPECT_EQ(window->lblStation->text(), "AM Three");
    EXPECT_EQ(window->Label2->text(), "KHz");
    // On AM the first Label10 lamp is lit (light blue) and the second unlit (dark blue).
    EXPECT_EQ(window->Label10[0]->palette().color(QPalette::WindowText), QColor(0xC0, 0xC0, 0xFF));
    EXPECT_EQ(window->Label10[1]->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
    EXPECT_FALSE(window->tuningRequest().pending());
}

TEST_F(PlayerWindowTest, FrequencyDisplay)
{
    using player::DigitFace;
    struct Case
    {
        const char *text;
        // Each DigitFace is a digit, or -1 for a blank cell, plus whether its decimal point is
        // lit.
        std::array<DigitFace, 4> cells; // index 0 = rightmost
    };
    // The point is lit on the digit before it: "76.5" is 5, 6 with its point lit, 7, and a blank
    // leading cell, since only three digits remain. Empty text blanks all four cells.
    const Case cases[] = {
        {"1630", {{{0, false}, {3, false}, {6, false}, {1, false}}}},
        {"76.5", {{{5, false}, {6, true}, {7, false}, {-1, false}}}},
        {"83.6", {{{6, false}, {3, true}, {8, false}, {-1, false}}}},
        {"1134", {{{4, false}, {3, false}, {1, false}, {1, false}}}},
        {"", {{{-1, false}, {-1, false}, {-1, false}, {-1, false}}}},
    };
    makeWindow();
    for (const Case &c : cases) {
        window->setFrequencyText(c.text);
        EXPECT_EQ(window->frequencyFaces(), c.cells) << c.text;
    }
}

TEST_F(PlayerWindowTest, StartsMutedAndSoundButtonUnmutes)
{
    // Mute is read when the window is built: the first Command9 button shows while muted and the
    // second while sound is on.
    store().WriteSetting("Sound", "Mute", "1");
    makeWindow();

    EXPECT_TRUE(window->media().muted());
    EXPECT_TRUE(window->Command9[0]->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Command9[1]->isVisibleTo(window.get()));

    window->Command9[0]->click();
    EXPECT_FALSE(window->media().muted());
    // Unmuting is written back to the store at once, not only on close.
    EXPECT_EQ(store().ReadSetting("Sound", "Mute"), "0");
    EXPECT_TRUE(window->Command9[1]->isVisibleTo(window.get()));
}

// Offscreen windows have no notification area: ctest runs this one as
// gui.PlayerWindowTest.HidesInANotificationArea, on an X server and a session bus of its
// own, with a stand-in for the desktop's notification area on that bus.
TEST_F(PlayerWindowTest, HideAndRestoreWritePosHide)
{
    // Needs a real X display, because the offscreen platform has no notification area; the other
    // configuration runs it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs as gui.PlayerWindowTest.HidesInANotificationArea";
    const test::NotificationAreaStandIn area;
    ASSERT_TRUE(area.ready()) << "no session bus of the test's own, or no python3-dbusmock";
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    makeWindow();
    window->show();

    window->Command8->click();
    EXPECT_EQ(store().ReadSetting("Pos", "Hide"), "1");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->hiddenInTray());
    // The retry timer stays active while hidden.
    EXPECT_TRUE(window->timHideRetry.isActive());
    // The icon is in the notification area: registered with it, and on the bus.
    ASSERT_TRUE(waitUntil([&] { return !area.registeredItems().isEmpty(); })) << "no icon was shown";
    const QString item = area.registeredItems().constFirst();
    EXPECT_TRUE(test::onSessionBus(item)) << item.toStdString();

    window->restoreFromTray();
    EXPECT_EQ(store().ReadSetting("Pos", "Hide"), "0");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->hiddenInTray());
    EXPECT_FALSE(window->timHideRetry.isActive());
    // Restoring takes the icon off the bus as well as unregistering it, and that can happen after
    // restoreFromTray returns.
    EXPECT_TRUE(waitUntil([&] { return !test::onSessionBus(item); })) << "the icon stayed";
}

TEST_F(PlayerWindowTest, WithoutNotificationAreaHideMinimisesAtOnce)
{
    // Runs only where the tray is unavailable, the case opposite to the test above.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a notification area is present";
    makeWindow();
    window->show();

    window->Command8->click();

    // With no tray the window is minimised but stays visible, and Pos/Hide is not set to 1, so the
    // next start does not come up hidden.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(window->hiddenInTray());
    EXPECT_FALSE(window->timHideRetry.isActive());
    EXPECT_NE(store().ReadSetting("Pos", "Hide"), "1");
}

TEST_F(PlayerWindowTest, ClockDateAndWeekdayLamps)
{
    // Sunday's lamp (index 0) is red whatever the day, and index 1, Monday, is unlit on a Sunday.
    clock.setNow(QDateTime(QDate(2024, 3, 17), QTime(9, 5, 42))); // a Sunday
    makeWindow();
    const QColor red(0xFF, 0, 0), darkRed(0x80, 0, 0), lit(0xC0, 0xC0, 0xFF), unlit(0, 0, 0x80);
    EXPECT_EQ(window->Label5[0]->palette().color(QPalette::WindowText), red);
    EXPECT_EQ(window->Label5[1]->palette().color(QPalette::WindowText), unlit);

    clock.setNow(QDateTime(QDate(2024, 3, 20), QTime(23, 59, 1))); // a Wednesday
    // Timer1_Timer is called directly so the new time is applied without waiting for the timer.
    window->Timer1_Timer();
    // On a Wednesday the Sunday lamp turns dark red, and index 3, Wednesday, is lit.
    const QColor expected[7] = {darkRed, unlit, unlit, lit, unlit, unlit, unlit};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(window->Label5[size_t(i)]->palette().color(QPalette::WindowText), expected[i]) << i;
    // Digits run from most significant: 23:59:01 gives 2,3,5,9,0,1 and 2024-03-20 gives
    // 2,0,2,4,0,3,2,0.
    EXPECT_EQ(player::ClockDigits(QTime(23, 59, 1)), (std::array<int, 6>{2, 3, 5, 9, 0, 1}));
    EXPECT_EQ(player::DateDigits(QDate(2024, 3, 20)), (std::array<int, 8>{2, 0, 2, 4, 0, 3, 2, 0}));
}

TEST_F(PlayerWindowTest, ListenerLampsFollowTheCount)
{
    // No listeners means no lamp (-1); the table shows 1 lighting lamp 0, 2 lamp 1 and 5 lamp 2.
    const std::pair<int, int> cases[] = {{0, -1}, {1, 0}, {2, 1}, {5, 2}};
    for (const auto &[count, lamp] : cases)
        EXPECT_EQ(player::ListenerLamp(count), lamp) << count;
}

TEST_F(PlayerWindowTest, PositionComesFromPosDAndClosingEndsTheProgram)
{
    // Positions are stored at fifteen times pixels: Top 750 gives 50, and Left -30 gives -2, which
    // comes out as 0 on screen.
    store().WriteSetting("Pos_D", "Top", "750");
    store().WriteSetting("Pos_D", "Left", "-30");
    makeWindow();
    EXPECT_EQ(window->pos(), QPoint(0, 50));
    QSignalSpy finished(core.get(), &Core::finished);
    window->show();
    window->move(100, 60);

    window->Command7->click();

    // Moved to (100, 60), the window saves 1500 and 900, again fifteen times each coordinate.
    EXPECT_EQ(store().ReadSetting("Pos_D", "Left"), "1500");
    EXPECT_EQ(store().ReadSetting("Pos_D", "Top"), "900");
    // Closing with Command7 ends the program through Core::finished, and stores Pos/Hide as 0.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(store().ReadSetting("Pos", "Hide"), "0");
}

// Record asks for the title in a dialog that does not hold the caller up, then
// records the selected station under that title; stop ends it. Without a selected
// station it only says so.
TEST_F(PlayerWindowTest, RecordAsksForATitleThenRecordsTheSelectedStationUntilStopped)
{
    useOwnPorts();
    store().WriteSetting("Device", "Audio", "Default_Audio_Device");
    store().WriteSetting("Files", "Location", QDir(dir.path()).filePath("rec"));
    QDir(dir.path()).mkpath("rec");
    // Written only as the settings; no button is selected yet, so the first record attempt must
    // still ask for a station.
    store().WriteSetting("Station", "Current", "AM1"); // as the control page leaves it
    // Replaces the capture device with an ffmpeg lavfi sine tone played at real time, so recording
    // has audio without sound hardware.
    openCapture = [](const CaptureInput &, int sampleRate, int channels, const std::atomic<bool> &stop) {
        const CaptureInput tone{QStringLiteral("tone"), "lavfi", "sine=frequency=1000:sample_rate=44100,arealtime"};
        return OpenCaptureDevice(tone, sampleRate, channels, stop);
    };
    makeWindow();
    ASSERT_EQ(core->start(), std::nullopt);
    const auto lamp = [&] { return window->Label7->palette().color(QPalette::WindowText); };
    const auto titleDialog = [&] { return window->findChild<TitleDialog *>("frmTitle"); };

    // With no button checked, recording only shows an information message and opens no dialog.
    window->Command10_Click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Information);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("放送局を選択してください。"));
    EXPECT_EQ(titleDialog(), nullptr);
    EXPECT_FALSE(core->status().recording);

    SettingsStore written = store();
    Settings settings(written);
    InitPresetTable(settings);
    core->tuner().TunePreset("AM1");
    ASSERT_TRUE(window->Option1[0]->isChecked());
    window->Command10_Click();
    TitleDialog *dialog = titleDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Korvanet - 録音ファイルのタイトル"));
    // The dialog does not block: Command10_Click has returned with the dialog open, and nothing
    // records until OK.
    EXPECT_FALSE(core->status().recording) << "recording started before the title was given";

    dialog->txtTitle->setText(QStringLiteral("Evening news"));
    dialog->cmdOK->click();
    EXPECT_TRUE(core->status().recording);
    EXPECT_EQ(lamp(), skin::rgb(player::LampRed));
    // The encoder's stop button enables only once encoding is under way, which can take seconds.
    ASSERT_TRUE(waitUntil([&] { return core->encodingRun().Command3Enabled(); }, 10000));
    EXPECT_TRUE(core->encodingRun().IsEncoding());
    const QStringList sections = store().RecordedSections();
    ASSERT_EQ(sections.size(), 1);
    // The recording's section name ends with the station key and a .wma extension, and the title
    // is stored under that section.
    EXPECT_TRUE(sections[0].endsWith("__AM1.wma")) << sections[0].toStdString();
    EXPECT_EQ(store().ReadRecorded(sections[0], "Title"), QStringLiteral("Evening news"));
    // Still only the one message from the attempt without a station.
    EXPECT_EQ(ui.messages.size(), 1u);

    window->Command2_Click();
    EXPECT_FALSE(core->status().recording);
    EXPECT_FALSE(core->encodingRun().IsEncoding());
    EXPECT_EQ(lamp(), skin::rgb(player::LampDarkRed));
}

TEST_F(PlayerWindowTest, PageButtonsOpenOwnPagesOrTellTheAddressIsMissing)
{
    const QString web = QString::number(freePort());
    store().WriteSetting("WebServer", "Port", web);
    makeWindow();
    ASSERT_EQ(core->start(), std::nullopt);

    window->Command3->click();
    // Without a LAN address the page buttons only report the failure, so the URLs are checked only
    // when one was found.
    if (core->status().lanAddress.isEmpty()) {
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages.back().text, "IPアドレスの取得に失敗しました。");
    } else {
        window->Command4->click();
        window->Command6->click();
        window->mnuTrayListen->trigger();
        // Command3 opens the file list, Command4 the reservations, Command6 the web server's root,
        // and the tray's listen item listen.html, all on loopback at the web port.
        EXPECT_EQ(ui.openedUrls, QStringList({"http://127.0.0.1:" + web + "/filelist.asp",
                                              "http://127.0.0.1:" + web + "/reserves.asp",
                                              "http://127.0.0.1:" + web,
                                              "http://127.0.0.1:" + web + "/listen.html"}));
    }
}

} // namespace

// The sleep button is there only while wake-up for timer recordings is checked.
TEST_F(PlayerWindowTest, SleepButtonFollowsTheWakeUpBox)
{
    useOwnPorts();
    store().WriteSetting("Power", "WakeUp", "1");
    makeWindow();
    ASSERT_EQ(core->start(), std::nullopt);
    // With WakeUp set at start the sleep button is shown and enabled; the power settings box then
    // hides and shows it at once.
    EXPECT_FALSE(window->Command5->isHidden());
    EXPECT_TRUE(window->Command5->isEnabled());
    core->settingsApply().power().chkWakeUp_Click(false);
    EXPECT_TRUE(window->Command5->isHidden());
    core->settingsApply().power().chkWakeUp_Click(true);
    EXPECT_FALSE(window->Command5->isHidden());
}
