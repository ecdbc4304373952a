// Encoder figures: CPU seconds per minute of live audio (ours and the ffmpeg
// command line for the same codec), the added MP3 encode for browsers, CPU and
// memory with 1, 10 and 100 loopback listeners, and the delay from a click in the
// input to its arrival at a stream listener and at a browser's MP3 listener.
#include "AudioTestRig.h"
#include "IcecastServer.h"
#include "TestSupport.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "encoder/EncoderComponent.h"
#include "app/EncodingRun.h"
#include "encoder/IcecastRelay.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace korvanet;
using namespace korvanet::test;

namespace {

// Adds user and system time for who (RUSAGE_SELF or RUSAGE_CHILDREN) in seconds. For example, 1 s
// 500000 µs of user time plus 0 s 250000 µs of system time gives 1.75.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Returns the rest of the first /proc/self/status line that starts with key, with whitespace
// simplified, so "VmRSS:   12345 kB" gives "12345 kB". If no line matches, it returns an empty
// array.
QByteArray procStatus(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).simplified();
    return {};
}

// Members are built in declaration order, so home exists before settings and settings before
// component. The run is made last, in the constructor, after the settings it reads have been
// written.
struct Rig
{
    QTemporaryDir home;
    SettingsStore settings{home.path()};
    EncoderComponent component{settings};
    LogUi ui;
    Clock clock;
    quint16 port = freePort();
    std::unique_ptr<EncodingRun> run;

    explicit Rig(const QString &quality)
    {
        CopyEncoderProfiles(settings, QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles"));
        settings.WriteSetting(QStringLiteral("Streaming"), QStringLiteral("Port"), QString::number(port));
        settings.WriteSetting(QStringLiteral("Audio"), QStringLiteral("Quality"), quality);
        // The cap of 200 is above the 100 listeners the largest listener run opens.
        settings.RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey, QString(),
                                QStringLiteral("200"));
        run = std::make_unique<EncodingRun>(settings, component, ui, clock);
    }
};

// The web port's door to the MP3 stream, without the pages: a request head, then the
// connection belongs to the encoder's MP3 listeners.
class Mp3Door
{
public:
    explicit Mp3Door(EncodingRun &run) : m_run(run)
    {
        // Listens on a port the system chooses; url() reads that port back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/listen.mp3").arg(m_server.serverPort()); }

private:
    void onRead(QTcpSocket *socket)
    {
        // Waits until the whole request head, up to its blank line, has arrived. peek leaves the
        // bytes buffered, so the next readyRead checks them again. Only the first 4096 bytes are
        // searched.
        if (!socket->peek(4096).contains("\r\n\r\n"))
            return;
        // Discards the head and detaches this handler, so later bytes are not read here. The
        // socket then goes to the encoder if one exists; otherwise it stays open with no reader.
        socket->readAll();
        QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
        if (Encoder *encoder = m_run.encoder())
            encoder->addMp3Listener(socket);
    }

    EncodingRun &m_run;
    QTcpServer m_server;
};

// An idle event loop, so the figures hold only what the encoder and server spend.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void cpuPerMinute(const QString &quality, const QString &codec, const QString &bitRate, int seconds)
{
    Rig rig(quality);
    const double before = cpuSeconds(RUSAGE_SELF);
    rig.run->Command2_Click();
    spin(seconds * 1000);
    rig.run->Command3_Click();
    // Scales to one minute: 4 s of CPU over a 20 s run is 4 * 60 / 20 = 12 s per minute.
    const double ours = (cpuSeconds(RUSAGE_SELF) - before) * 60.0 / seconds;

    // RUSAGE_CHILDREN counts only children that have ended and been waited for. The difference
    // across runTool is therefore the CPU spent by ffmpeg.
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    // Reads the same input as the encoder: 44100 Hz stereo from the default pulse source, for
    // `seconds`. It encodes with the given codec and bit rate into ASF and discards the result to
    // /dev/null.
    const QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-sample_rate"),
                              QStringLiteral("44100"), QStringLiteral("-channels"), QStringLiteral("2"),
                              QStringLiteral("-i"), QStringLiteral("default"), QStringLiteral("-t"),
                              QString::number(seconds), QStringLiteral("-c:a"), codec, QStringLiteral("-b:a"),
                              bitRate, QStringLiteral("-f"), QStringLiteral("asf"), QStringLiteral("-y"),
                              QStringLiteral("/dev/null")};
    // The timeout gives ffmpeg 30 s beyond the length it records.
    runTool(QStringLiteral("ffmpeg"), args, (seconds + 30) * 1000);
    const double theirs = (cpuSeconds(RUSAGE_CHILDREN) - childBefore) * 60.0 / seconds;
    std::printf("  %-62s korvanet %.2f s CPU/min   ffmpeg %.2f s CPU/min\n", qPrintable(quality), ours, theirs);
    std::printf("    ffmpeg %s\n", qPrintable(args.join(QLatin1Char(' '))));
}

// What one browser listener adds while the default (WMA) quality streams: the
// second encode, to MP3. Beside it, the ffmpeg command line's libmp3lame on the same input.
void addedMp3Encode(int seconds)
{
    Rig rig(DefaultQualityName());
    rig.run->Command2_Click();
    // Both measuring windows start only once the encoder runs and 2 s more have passed, so
    // start-up cost falls outside them.
    waitUntil([&] { return rig.run->encoder() && rig.run->encoder()->IsRunning(); }, 10000);
    spin(2000);
    double before = cpuSeconds(RUSAGE_SELF);
    spin(seconds * 1000);
    // The CPU of the default quality alone. The same window, repeated with one MP3 listener
    // attached, gives by difference what the MP3 encode adds.
    const double wmaOnly = cpuSeconds(RUSAGE_SELF) - before;

    Mp3Door door(*rig.run);
    QTcpSocket browser;
    qint64 received = 0;
    QObject::connect(&browser, &QTcpSocket::readyRead, &browser, [&] { received += browser.readAll().size(); });
    browser.connectToHost(QHostAddress::LocalHost, QUrl(door.url()).port());
    // A minimal request head is enough, since Mp3Door only waits for the blank line that ends it.
    browser.write("GET /listen.mp3 HTTP/1.1\r\nHost: x\r\n\r\n");
    spin(2000);
    before = cpuSeconds(RUSAGE_SELF);
    spin(seconds * 1000);
    const double withMp3 = cpuSeconds(RUSAGE_SELF) - before;
    rig.run->Command3_Click();

    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    const QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-sample_rate"),
                              QStringLiteral("44100"), QStringLiteral("-channels"), QStringLiteral("2"),
                              QStringLiteral("-i"), QStringLiteral("default"), QStringLiteral("-t"),
                              QString::number(seconds), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                              QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"),
                              QStringLiteral("mp3"), QStringLiteral("-y"), QStringLiteral("/dev/null")};
    runTool(QStringLiteral("ffmpeg"), args, (seconds + 30) * 1000);
    const double theirs = (cpuSeconds(RUSAGE_CHILDREN) - childBefore) * 60.0 / seconds;
    std::printf("  %-62s korvanet %.2f s CPU/min   ffmpeg %.2f s CPU/min\n",
                "added MP3 128k encode for browser listeners", (withMp3 - wmaOnly) * 60.0 / seconds, theirs);
    std::printf("    (the default quality alone %.2f s CPU/min, with one MP3 listener %.2f; %.0f kB/s to it)\n",
                wmaOnly * 60.0 / seconds, withMp3 * 60.0 / seconds, received / 1024.0 / seconds);
    std::printf("    ffmpeg %s\n", qPrintable(args.join(QLatin1Char(' '))));
}

// The program's CPU with a relay to an icecast2 on loopback, beside the same run
// without one.
void relayCost(int seconds)
{
    const QString password = QStringLiteral("bench-source");
    IcecastServer icecast(password);
    // Without an icecast2 server, the relay figure is skipped with a message instead of failing
    // the whole run.
    if (!icecast.started()) {
        std::printf("  relay: no icecast2 here (scripts/setup test)\n");
        return;
    }
    Rig rig(DefaultQualityName());
    IcecastRelay relay({icecast.sourceUrl(password), false, QStringLiteral("bench"), QString()});
    rig.run->SetRelay(relay.inlet(), 128000);
    // This run has no stream listeners of its own, only the relay, so it is told to keep running
    // without them.
    rig.run->keepRunningWithoutListeners(true);
    rig.run->Command2_Click();
    waitUntil([&] { return relay.state() == IcecastRelay::State::OnAir; }, 10000);
    spin(2000);
    const double before = cpuSeconds(RUSAGE_SELF);
    spin(seconds * 1000);
    const double cpu = (cpuSeconds(RUSAGE_SELF) - before) * 60.0 / seconds;
    std::printf("  %-62s korvanet %.2f s CPU/min (%s)\n", "default quality with the relay on (MP3 128k to icecast2)",
                cpu, relay.state() == IcecastRelay::State::OnAir ? "on air" : "NOT on air");
    rig.run->Command3_Click();
}

void listeners(int count, int seconds)
{
    Rig rig(DefaultQualityName());
    rig.run->Command2_Click();
    spin(2000);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    qint64 received = 0;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = s.get();
        // Each socket counts and discards what arrives. raw is captured because the unique_ptr is
        // moved into the vector, and the socket as context ends the connection when it is
        // destroyed.
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &received] { received += raw->readAll().size(); });
        s->connectToHost(QHostAddress::LocalHost, rig.port);
        s->write("GET /default.asf HTTP/1.0\r\n\r\n");
        sockets.push_back(std::move(s));
    }
    // The result of waitUntil is not checked, so a shortfall shows in the printed "connected"
    // count.
    waitUntil([&] { return rig.run->ClientsCount() == count; }, 20000);
    const double before = cpuSeconds(RUSAGE_SELF);
    spin(seconds * 1000);
    // As a share of one core: 2 s of CPU over a 20 s window prints 10.0%.
    const double cpu = cpuSeconds(RUSAGE_SELF) - before;
    std::printf("  %3d listeners: %d connected, %.1f%% of one core (server, encoder and the listeners' reads), "
                "RSS %s, %.0f kB/s delivered\n",
                count, rig.run->ClientsCount(), cpu * 100.0 / seconds, procStatus("VmRSS:").constData(),
                received / 1024.0 / seconds);
    // The listener sockets close before the run stops.
    sockets.clear();
    rig.run->Command3_Click();
}

// A listener (ffmpeg decoding the live stream, or a browser's MP3 stream, to raw
// samples) and a click written into the sink through pacat; the delay is measured on
// this clock.
void clickDelay(bool mp3Listener)
{
    Rig rig(DefaultQualityName());
    rig.run->Command2_Click();
    Mp3Door door(*rig.run);
    // Mp3Door hands over a listener only while an encoder exists, so for the MP3 case the wait
    // comes before ffmpeg connects.
    if (mp3Listener)
        waitUntil([&] { return rig.run->encoder() && rig.run->encoder()->IsRunning(); }, 10000);
    const QString url = mp3Listener ? door.url() : QStringLiteral("http://127.0.0.1:%1/default.asf").arg(rig.port);
    QProcess listener;
    // Decodes to mono 8 kHz signed 16-bit on stdout. nobuffer and flushing after each packet keep
    // ffmpeg from holding back decoded audio.
    listener.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-fflags"), QStringLiteral("nobuffer"), QStringLiteral("-i"),
                    url, QStringLiteral("-ac"),
                    QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("-f"),
                    QStringLiteral("s16le"), QStringLiteral("-flush_packets"), QStringLiteral("1"),
                    QStringLiteral("-")});
    QProcess clicker;
    // Plays mono 44100 Hz 16-bit samples into the "tone" device with a 20 ms latency.
    clicker.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--device=tone"),
                                            QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                            QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    clicker.waitForStarted();
    listener.waitForStarted();
    // 44100 * 2 / 50 = 1764 bytes, which is 882 mono 16-bit samples, or 20 ms.
    const QByteArray silence(44100 * 2 / 50, '\0'); // 20 ms
    QByteArray click(44100 * 2 / 50, '\0');
    for (int i = 0; i < click.size() / 2; ++i)
        reinterpret_cast<qint16 *>(click.data())[i] = (i / 20) % 2 ? 30000 : -30000;
    QElapsedTimer clock;
    clock.start();
    qint64 clickAt = -1;
    qint64 heardAt = -1;
    int ticks = 0;
    QByteArray pcm;
    waitUntil(
        [&] {
            // Writes one 20 ms block for each 20 ms elapsed, catching up if the loop ran late, so
            // the sink is fed at real speed.
            while (clock.elapsed() / 20 > ticks) {
                ++ticks;
                // The click is the 400th block: 400 * 20 ms = 8 s.
                const bool now = ticks == 400; // after 8 s, with the listener settled
                clicker.write(now ? click : silence);
                if (now)
                    clickAt = clock.elapsed();
            }
            pcm += listener.readAllStandardOutput();
            // Steps through 16-bit samples. Any sample above 8000 in magnitude counts as the click
            // once it has been written; everything read before that is dropped.
            for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
                if (clickAt >= 0 && std::abs(*reinterpret_cast<const qint16 *>(pcm.constData() + i)) > 8000) {
                    heardAt = clock.elapsed();
                    return true;
                }
            pcm.clear();
            return false;
        },
        30000);
    if (heardAt >= 0)
        std::printf("  click in the input to %s (ffmpeg over http, decoding): %lld ms\n",
                    mp3Listener ? "a browser's MP3 listener" : "a stream listener", heardAt - clickAt);
    else
        std::printf("  click in the input: not heard by the listener\n");
    // Both helpers are killed and waited for before the run stops.
    listener.kill();
    clicker.kill();
    listener.waitForFinished();
    clicker.waitForFinished();
    rig.run->Command3_Click();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("encoder.info=false"));
    // Uses BENCH_SECONDS when it is positive, else 20 s.
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0 ? qEnvironmentVariableIntValue("BENCH_SECONDS") : 20;
    {
        // Each PulseWithTone lives in its own block, so the first is destroyed before the second
        // is created.
        PulseWithTone pulse;
        if (!pulse.ok()) {
            std::printf("  no sound server: %s\n", qPrintable(pulse.error()));
            return 1;
        }
        std::printf("CPU per minute of live audio (%d s runs, 1 kHz tone from a test PulseAudio):\n", seconds);
        cpuPerMinute(DefaultQualityName(), QStringLiteral("wmav2"), QStringLiteral("64k"), seconds);
        cpuPerMinute(QStringLiteral("MP3 128Kbps (44,100Hz Stereo)"), QStringLiteral("libmp3lame"),
                     QStringLiteral("128k"), seconds);
        addedMp3Encode(seconds);
        relayCost(seconds);
        std::printf("Listeners on loopback (default quality, %d s):\n", seconds);
        // Each count gets a fresh Rig, so one run's listeners do not carry into the next.
        for (int n : {1, 10, 100})
            listeners(n, seconds);
    }
    {
        // A sink with no tone, so the click stands out.
        PulseWithTone pulse(false);
        std::printf("Delay:\n");
        clickDelay(false);
        clickDelay(true);
    }
    return 0;
}
