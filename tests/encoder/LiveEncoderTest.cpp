// Live tests: a PulseAudio of the test's own plays a 1 kHz tone into a null sink,
// the encoder captures the default source, and real clients listen.
#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "TestSupport.h"

#include "base/Clock.h"
#include "encoder/AudioDeviceList.h"
#include "encoder/CaptureDevice.h"
#include "app/EncodingRun.h"
#include "encoder/QualityProfiles.h"
#include "settings/SettingsStore.h"
#include "web/PasswordHash.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <optional>

using namespace korvanet;
using namespace korvanet::test;

namespace {

const QString ShippedProfileFolder = QStringLiteral(KORVANET_SOURCE_DIR "/resources/profiles");
constexpr double SilenceDb = -45.0; // the tone measures about -21 dB

// Where a decoded tone is quiet: the longest run (ms) whose level stays under a quarter
// of the tone's usual level, between the first and the last loud millisecond, and the
// length of that loud span. `pcm` is signed 16-bit mono.
struct ToneEnvelope
{
    double toneSeconds = 0;
    int longestGapMs = 0;
};

// Collects the encoder's log lines while it lives.
class EncoderLog
{
public:
    EncoderLog()
    {
        s_active = this;
        m_previous = qInstallMessageHandler(&EncoderLog::collect);
    }
    ~EncoderLog()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    EncoderLog(const EncoderLog &) = delete;
    EncoderLog &operator=(const EncoderLog &) = delete;
    QStringList lines;

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_active && context.category && QLatin1String(context.category) == QLatin1String("encoder"))
            s_active->lines << message;
        if (s_active && s_active->m_previous)
            s_active->m_previous(type, context, message);
    }
    static inline EncoderLog *s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
};

ToneEnvelope analyseTone(const QByteArray &pcm, int sampleRate)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    const int perMs = sampleRate / 1000;
    // A 2 ms window always holds two periods of the 1 kHz tone.
    std::vector<int> level;
    for (qsizetype at = 0; at + 2 * perMs <= count; at += perMs) {
        int peak = 0;
        for (qsizetype i = at; i < at + 2 * perMs; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        level.push_back(peak);
    }
    ToneEnvelope result;
    if (level.empty())
        return result;
    std::vector<int> sorted = level;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int loud = std::max(1, sorted[sorted.size() / 2] / 4);
    const auto first = std::find_if(level.begin(), level.end(), [&](int l) { return l >= loud; });
    const auto last = std::find_if(level.rbegin(), level.rend(), [&](int l) { return l >= loud; }).base();
    int run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it < loud ? run + 1 : 0;
        result.longestGapMs = std::max(result.longestGapMs, run);
    }
    result.toneSeconds = (last - first) / 1000.0;
    return result;
}

class LiveEncoder : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_pulse = std::make_unique<PulseWithTone>(); }
    static void TearDownTestSuite() { s_pulse.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_pulse->ok()) << s_pulse->error().toStdString();
        settings = std::make_unique<SettingsStore>(home.path());
        CopyEncoderProfiles(*settings, ShippedProfileFolder);
        component = std::make_unique<EncoderComponent>(
            *settings, [this](const CaptureInput &input, int sampleRate, int channels, const std::atomic<bool> &stop) {
                ++captureOpens;
                return OpenCaptureDevice(input, sampleRate, channels, stop);
            });
        port = freePort();
        recordings = QDir(home.path()).filePath(QStringLiteral("rec"));
        QDir().mkpath(recordings);
        settings->WriteSetting(QStringLiteral("Streaming"), QStringLiteral("Port"), QString::number(port));
        settings->WriteSetting(QStringLiteral("Files"), QStringLiteral("Location"), recordings);
        settings->WriteSetting(QStringLiteral("Station"), QStringLiteral("Current"), QStringLiteral("AM1"));
        settings->WriteSetting(QStringLiteral("Device"), QStringLiteral("Audio"), DefaultAudioDeviceName);
        clock.setNow(QDateTime(QDate(2016, 2, 10), QTime(21, 5, 0)));
        run = std::make_unique<EncodingRun>(*settings, *component, ui, clock);
        QObject::connect(run.get(), &EncodingRun::lampOn, [this] { ++indicatorOn; });
        QObject::connect(run.get(), &EncodingRun::lampOff, [this] { ++indicatorOff; });
        QObject::connect(run.get(), &EncodingRun::mp3RecordingEnded, [this](const QString &path) { converted << path; });
        QObject::connect(run.get(), &EncodingRun::startFinished, [this](bool ok) { outcomes.push_back(ok); });
    }

    void TearDown() override
    {
        run.reset();
    }

    void setQuality(const QString &quality)
    {
        settings->WriteSetting(QStringLiteral("Audio"), QStringLiteral("Quality"), quality);
    }
    QString url(const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/default.asf").arg(scheme).arg(port);
    }
    static void spin(int ms) { waitUntil([] { return false; }, ms); }
    // The outcome of the oldest start not yet looked at; nothing when none comes.
    std::optional<bool> nextOutcome()
    {
        if (!waitUntil([this] { return !outcomes.empty(); }, 15000))
            return std::nullopt;
        const bool ok = outcomes.front();
        outcomes.pop_front();
        return ok;
    }

    // Decodes `seconds` of the stream; returns ffmpeg's result with volumedetect.
    ToolResult decode(const QString &from, int seconds = 3)
    {
        return runTool(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-i"), from,
                        QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-af"),
                        QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"),
                        QStringLiteral("-")},
                       60000);
    }
    QString probe(const QString &what, const QString &from)
    {
        return runTool(QStringLiteral("ffprobe"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), what,
                        QStringLiteral("-of"), QStringLiteral("default=nw=1"), from},
                       30000)
            .out;
    }
    // A plain HTTP listener; true once its GET was answered with `status`.
    std::unique_ptr<QTcpSocket> listener(QByteArray *answer)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->waitForConnected(5000);
        socket->write("GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
        QTcpSocket *s = socket.get();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, answer] {
            const QByteArray bytes = s->readAll();
            if (answer->size() < 4096)
                *answer += bytes.left(4096);
        });
        return socket;
    }

    // A browser listener: a connection whose server side goes to the encoder as the
    // web server hands it over; everything it receives lands in `answer`.
    struct BrowserListener
    {
        QTcpServer server;
        QTcpSocket client;
        QByteArray answer;
    };
    std::unique_ptr<BrowserListener> browserListener()
    {
        auto l = std::make_unique<BrowserListener>();
        l->server.listen(QHostAddress::LocalHost);
        l->client.connectToHost(QHostAddress::LocalHost, l->server.serverPort());
        if (!l->server.waitForNewConnection(5000))
            return nullptr;
        BrowserListener *raw = l.get();
        QObject::connect(&l->client, &QTcpSocket::readyRead, &l->client,
                         [raw] { raw->answer += raw->client.readAll(); });
        run->encoder()->addMp3Listener(l->server.nextPendingConnection());
        return l;
    }

    static inline std::unique_ptr<PulseWithTone> s_pulse;
    QTemporaryDir home;
    QString recordings;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<EncoderComponent> component;
    ScriptedUi ui;
    Clock clock;
    quint16 port = 0;
    int indicatorOn = 0;
    int indicatorOff = 0;
    std::atomic<int> captureOpens{0};
    QStringList converted;
    std::deque<bool> outcomes;
    std::unique_ptr<EncodingRun> run;
};

} // namespace

TEST_F(LiveEncoder, EveryQualityStreamsWithItsProfile)
{
    const QList<EncoderProfile> profiles = ShippedProfiles();
    ASSERT_EQ(profiles.size(), 21);
    for (const EncoderProfile &profile : profiles) {
        SCOPED_TRACE(profile.Name.toStdString());
        setQuality(profile.Name);
        run->Command2_Click();
        ASSERT_TRUE(run->IsEncoding());
        const QString out = probe(QStringLiteral("stream=codec_name,sample_rate,channels"), url());
        EXPECT_TRUE(out.contains(QStringLiteral("codec_name=")
                                 + (profile.codec == QLatin1String("wmav2") ? QStringLiteral("wmav2")
                                                                            : QStringLiteral("mp3"))))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("sample_rate=%1").arg(profile.sampleRate))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("channels=%1").arg(profile.channels))) << out.toStdString();
        run->Command3_Click();
        ASSERT_FALSE(run->IsEncoding());
    }
}

TEST_F(LiveEncoder, HttpAndMmshClientsDecodeTheTone)
{
    run->Command2_Click();
    ASSERT_TRUE(run->IsEncoding());
    EXPECT_EQ(run->EncStateText(), QStringLiteral("放送中"));
    ASSERT_EQ(nextOutcome(), true);
    EXPECT_EQ(indicatorOn, 1);
    for (const QString &scheme : {QStringLiteral("mmsh"), QStringLiteral("http")}) {
        SCOPED_TRACE(scheme.toStdString());
        const ToolResult r = decode(url(scheme));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_GT(meanVolume(r.err), SilenceDb) << r.err.toStdString();
    }
    run->Command3_Click();
    EXPECT_EQ(indicatorOff, 1);
    EXPECT_EQ(run->EncStateText(), QStringLiteral("待機中"));
}

TEST_F(LiveEncoder, MpvPlaysTheStream)
{
    run->Command2_Click();
    ASSERT_TRUE(run->IsEncoding());
    const ToolResult r = runTool(QStringLiteral("mpv"),
                                 {QStringLiteral("--no-config"), QStringLiteral("--no-video"),
                                  QStringLiteral("--ao=null"), QStringLiteral("--length=3"),
                                  QStringLiteral("--msg-level=all=info"), url()},
                                 60000);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("AO: [null]"))) << r.out.toStdString();
}

// VLC as a listener: it reads the stream with its own ASF reader (on a stream it takes for
// corrupted it falls back to a reader that loses its clock every few seconds) and plays
// it without a gap of its own. It plays into a file instead of a sound card, and beside it
// ffmpeg decodes the same stream without any clock: what VLC plays is held against what
// the stream holds, not against how a busy machine treated the tone's player, a speaker
// and its recorder. VLC refuses to run as root: it runs as nobody then.
TEST_F(LiveEncoder, VlcPlaysTheToneWithoutGaps)
{
    constexpr int Seconds = 30;
    struct Case
    {
        QString quality;
        QString scheme;
    };
    const Case cases[] = {
        {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)"), QStringLiteral("http")},
        {QStringLiteral("MP3 128Kbps (44,100Hz Stereo)"), QStringLiteral("mmsh")},
    };
    QTemporaryDir vlcHome;
    QFile::setPermissions(vlcHome.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                              | QFileDevice::WriteOther | QFileDevice::ExeOther);
    for (const Case &c : cases) {
        SCOPED_TRACE((c.quality + QLatin1Char(' ') + c.scheme).toStdString());
        setQuality(c.quality);
        run->Command2_Click();
        ASSERT_TRUE(run->IsEncoding());
        const QString heard = vlcHome.filePath(c.scheme + QStringLiteral(".wav"));
        QStringList vlc = {QStringLiteral("env"), QStringLiteral("HOME=") + vlcHome.path(),
                           QStringLiteral("XDG_RUNTIME_DIR=") + vlcHome.path(), QStringLiteral("cvlc"),
                           QStringLiteral("--verbose=2"), QStringLiteral("--aout=afile"),
                           QStringLiteral("--audiofile-file=") + heard, QStringLiteral("--audiofile-format=s16"),
                           QStringLiteral("--audiofile-channels=1"), QStringLiteral("--audiofile-wav"),
                           QStringLiteral("--play-and-exit"), QStringLiteral("--run-time=%1").arg(Seconds + 4),
                           url(c.scheme), QStringLiteral("vlc://quit")};
        if (geteuid() == 0)
            vlc = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}
                  + vlc;
        const QString program = vlc.takeFirst();
        const QString held = vlcHome.filePath(c.scheme + QStringLiteral(".raw"));
        QProcess decoder;
        decoder.start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                       url(), QStringLiteral("-t"), QString::number(Seconds + 2), QStringLiteral("-ac"),
                       QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-f"),
                       QStringLiteral("s16le"), held});
        ASSERT_TRUE(decoder.waitForStarted(5000));
        const ToolResult played = runTool(program, vlc, (Seconds + 30) * 1000);
        EXPECT_TRUE(played.finished) << played.err.toStdString();
        EXPECT_TRUE(waitUntil([&] { return decoder.state() == QProcess::NotRunning; }, 30000));
        run->Command3_Click();
        EXPECT_TRUE(played.err.contains(QStringLiteral("using demux module \"asf\"")))
            << "VLC did not take the stream for ASF";
        QStringList complaints;
        for (const QString &line : played.err.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(" warning: ")) || line.contains(QLatin1String(" error: ")))
                complaints << line;
        const std::string vlcSaid = complaints.join(QLatin1Char('\n')).right(4000).toStdString();

        // A WAV head of 44 bytes: the rate at 24.
        const QByteArray wav = readFile(heard);
        ASSERT_GT(wav.size(), 44) << vlcSaid;
        const ToneEnvelope tone = analyseTone(wav.mid(44), qFromLittleEndian<qint32>(wav.constData() + 24));
        const ToneEnvelope stream = analyseTone(readFile(held), 44100);
        EXPECT_GE(tone.toneSeconds, Seconds) << vlcSaid;
        EXPECT_LE(tone.longestGapMs, std::max(20, stream.longestGapMs + 20))
            << "VLC's longest gap against the stream's own (" << stream.longestGapMs << " ms)\n" << vlcSaid;
    }
}

TEST_F(LiveEncoder, ALateJoinerDecodesToo)
{
    run->Command2_Click();
    ASSERT_TRUE(run->IsEncoding());
    spin(10000);
    const ToolResult r = decode(url());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_GT(meanVolume(r.err), SilenceDb) << r.err.toStdString();
}

TEST_F(LiveEncoder, CountsListeners)
{
    run->Command2_Click();
    ASSERT_TRUE(run->IsEncoding());
    EXPECT_EQ(run->ClientsCount(), 0);
    QByteArray a1, a2, a3;
    auto l1 = listener(&a1);
    ASSERT_TRUE(waitUntil([&] { return run->ClientsCount() == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return a1.startsWith("HTTP/1.0 200 OK"); }, 10000));
    EXPECT_TRUE(a1.contains("Content-Type: video/x-ms-asf"));
    EXPECT_FALSE(a1.contains("Content-Length"));
    auto l2 = listener(&a2);
    auto l3 = listener(&a3);
    EXPECT_TRUE(waitUntil([&] { return run->ClientsCount() == 3; }, 10000));
    l1.reset();
    l2.reset();
    l3.reset();
    EXPECT_TRUE(waitUntil([&] { return run->ClientsCount() == 0; }, 10000));
}

TEST_F(LiveEncoder, RefusesListenersBeyondTheLimit)
{
    settings->RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey,
                             QString(), QStringLiteral("1"));
    run->Command2_Click();
    ASSERT_TRUE(run->IsEncoding());
    QByteArray a1, a2;
    auto l1 = listener(&a1);
    ASSERT_TRUE(waitUntil([&] { return run->ClientsCount() == 1; }, 10000));
    auto l2 = listener(&a2);
    EXPECT_TRUE(waitUntil([&] { return a2.startsWith("HTTP/1.0 503 Service Unavailable"); }, 10000))
        << a2.left(100).toStdString();
    EXPECT_EQ(run->ClientsCount(), 1);
}

TEST_F(LiveEncoder, StopFreesThePort)
{
    run->Command2_Click();
    ASSERT_TRUE(run->IsEncoding());
    run->Command3_Click();
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::Any, port)) << probe.errorString().toStdString();
}

TEST_F(LiveEncoder, RecordingRunWritesTheArchiveAndItsRecord)
{
    settings->WriteSetting(QStringLiteral("Station-1"), QStringLiteral("Name"), QStringLiteral("Jazz"));
    run->setRecordingTitle(QStringLiteral("Show"));
    run->CreateEncoderObjects();
    QElapsedTimer elapsed;
    elapsed.start();
    run->StartEncoding(true);
    ASSERT_EQ(nextOutcome(), true);
    QElapsedTimer sinceOpened; // opening the device may take a while on a busy machine
    sinceOpened.start();
    const QString name = QStringLiteral("2016-02-10_21h05m__AM1.wma");
    const QString path = QDir(recordings).filePath(name);
    // What is recorded reaches the disk as it goes (a crash keeps it), not at the end:
    // 64 kbps is 8 kB a second.
    spin(6000);
    EXPECT_GT(QFileInfo(path).size(), 3 * 8000) << "the recording is held back from the disk";
    spin(4000);
    run->Command3_Click();
    const double seconds = elapsed.elapsed() / 1000.0; // start and stop included
    const double capturing = sinceOpened.elapsed() / 1000.0;

    EXPECT_EQ(run->RecordingPath(), path);
    ASSERT_TRUE(QFile::exists(path));
    const double duration = probe(QStringLiteral("format=duration"), path).section('=', 1).toDouble();
    // The archive covers the run: no longer than start to stop, no shorter than the
    // capture that was seen running.
    EXPECT_LE(duration, seconds + 0.5);
    EXPECT_GE(duration, capturing - 1.0);
    const QString tags = probe(QStringLiteral("format_tags"), path);
    EXPECT_TRUE(tags.contains(QStringLiteral("Show:") + name)) << tags.toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("Korvanet"))) << tags.toStdString();

    EXPECT_EQ(settings->ReadRecorded(name, QStringLiteral("Start")), QStringLiteral("2016/02/10 21:05"));
    EXPECT_EQ(settings->ReadRecorded(name, QStringLiteral("Station")), QStringLiteral("AM1(Jazz)"));
    EXPECT_EQ(settings->ReadRecorded(name, QStringLiteral("Title")), QStringLiteral("Show"));
    EXPECT_TRUE(converted.isEmpty());

    // A second run in the same minute.
    clock.setNow(QDateTime(QDate(2016, 2, 10), QTime(21, 5, 40)));
    run->CreateEncoderObjects();
    run->StartEncoding(true);
    ASSERT_EQ(nextOutcome(), true);
    spin(1000);
    run->Command3_Click();
    EXPECT_TRUE(QFile::exists(QDir(recordings).filePath(QStringLiteral("2016-02-10_21h05m__AM1-2.wma"))));
    EXPECT_TRUE(settings->RecordedSections().contains(QStringLiteral("2016-02-10_21h05m__AM1-2.wma")));
}

TEST_F(LiveEncoder, Mp3RecordingIsMarkedForConversion)
{
    setQuality(QStringLiteral("MP3 128Kbps (44,100Hz Stereo)"));
    run->CreateEncoderObjects();
    run->StartEncoding(true);
    ASSERT_EQ(nextOutcome(), true);
    spin(2000);
    run->Command3_Click();
    const QString path = QDir(recordings).filePath(QStringLiteral("2016-02-10_21h05m__AM1.mp3.wma"));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_TRUE(probe(QStringLiteral("stream=codec_name"), path).contains(QStringLiteral("codec_name=mp3")));
    EXPECT_TRUE(settings->RecordedSections().contains(QStringLiteral("2016-02-10_21h05m__AM1.mp3")));
    EXPECT_EQ(converted, QStringList{path});
}

TEST_F(LiveEncoder, NoDeviceShowsTheMessageAndStaysOnStandby)
{
    settings->WriteSetting(QStringLiteral("Device"), QStringLiteral("Audio"), QStringLiteral("NoSuchDevice"));
    std::optional<EncoderLog> log(std::in_place);
    run->Command2_Click();
    ASSERT_EQ(nextOutcome(), false);
    // Headless, the log is the only clue: it names every device that would do.
    const QStringList available = component->AudioDeviceList();
    ASSERT_GE(available.size(), 2);
    const auto said = std::find_if(log->lines.begin(), log->lines.end(), [](const QString &line) {
        return line.contains(QStringLiteral("\"NoSuchDevice\""));
    });
    ASSERT_NE(said, log->lines.end()) << log->lines.join(QLatin1Char('\n')).toStdString();
    for (const QString &name : available)
        EXPECT_TRUE(said->contains(QLatin1Char('"') + name + QLatin1Char('"'))) << said->toStdString();
    log.reset();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Critical);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("デバイスがありません。"));
    EXPECT_FALSE(run->IsEncoding());
    EXPECT_EQ(run->EncStateText(), QStringLiteral("待機中"));
    EXPECT_TRUE(run->Command2Enabled());
    EXPECT_FALSE(run->Command3Enabled());
    EXPECT_EQ(indicatorOn, 0);
    // A recording that cannot start leaves no record behind.
    run->CreateEncoderObjects();
    run->StartEncoding(true);
    EXPECT_EQ(nextOutcome(), false);
    EXPECT_TRUE(settings->RecordedSections().isEmpty());
    EXPECT_TRUE(run->RecordingPath().isEmpty());

    // The program still answers and can start with a device that exists.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }));
    settings->WriteSetting(QStringLiteral("Device"), QStringLiteral("Audio"), DefaultAudioDeviceName);
    run->Command2_Click();
    EXPECT_TRUE(run->IsEncoding());
    run->Command3_Click();
}

TEST_F(LiveEncoder, ListsDevicesAndFindsThemByPartOfTheName)
{
    const QList<CaptureInput> inputs = ListCaptureInputs();
    ASSERT_FALSE(inputs.isEmpty());
    EXPECT_EQ(inputs.first().name, DefaultAudioDeviceName);
    EXPECT_EQ(inputs.first().format, QByteArray("pulse"));
    auto tone = std::find_if(inputs.begin(), inputs.end(), [](const CaptureInput &i) { return i.url == "tonesrc"; });
    ASSERT_NE(tone, inputs.end());
    EXPECT_EQ(component->AudioDeviceList().first(), DefaultAudioDeviceName);
    EXPECT_TRUE(component->AudioDeviceList().contains(tone->name));

    // The same list from the worker, handed to the main thread.
    std::optional<QStringList> later;
    QObject receiver;
    component->listAudioDevicesLater(&receiver, [&](const QStringList &names) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        later = names;
    });
    EXPECT_FALSE(later.has_value());
    ASSERT_TRUE(waitUntil([&] { return later.has_value(); }, 30000));
    EXPECT_EQ(*later, component->AudioDeviceList());
}

// The names the program prints are those the settings take: each one finds itself.
TEST_F(LiveEncoder, ListDevicesOptionPrintsTheNamesTheSettingsTake)
{
    const ToolResult r = runTool(buildDir() + QStringLiteral("/korvanet"), {QStringLiteral("--list-devices")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList printed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QList<CaptureInput> inputs = ListCaptureInputs();
    EXPECT_EQ(printed, CaptureInputNames(inputs)) << r.out.toStdString();
    EXPECT_EQ(printed.value(0), DefaultAudioDeviceName);
    for (const QString &name : printed)
        EXPECT_EQ(ResolveCaptureInput(name, inputs)->name, name);
}

TEST_F(LiveEncoder, StopsByItselfWhenNobodyListens)
{
    run->SetTimerIntervals(200, 600);
    run->Command2_Click();
    run->EnableClientCount();
    QByteArray answer;
    auto l1 = listener(&answer);
    int counted = 0;
    QObject::connect(run.get(), &EncodingRun::clientsCounted, [&](int) { ++counted; });
    ASSERT_TRUE(waitUntil([&] { return counted >= 5; }, 10000));
    EXPECT_TRUE(run->IsEncoding()); // a listener keeps it running
    l1.reset();
    EXPECT_TRUE(waitUntil([&] { return !run->IsEncoding(); }, 10000));
    EXPECT_EQ(run->EncStateText(), QStringLiteral("待機中"));
}

TEST_F(LiveEncoder, ADeviceThatGoesAwayEndsTheRunAndKeepsTheArchive)
{
    settings->WriteSetting(QStringLiteral("Device"), QStringLiteral("Audio"), QStringLiteral("tonesrc"));
    run->CreateEncoderObjects();
    run->StartEncoding(true);
    ASSERT_EQ(nextOutcome(), true);
    // Some seconds of audio on disk before the device goes (32 kB: about 3 s at the
    // default 64 kbps), however slowly a busy machine starts the capture.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(run->RecordingPath()).size() > 32 * 1024; }, 15000));
    s_pulse->stopServer();
    EXPECT_TRUE(waitUntil([&] { return !run->IsEncoding(); }, 15000));
    EXPECT_EQ(run->EncStateText(), QStringLiteral("待機中"));
    EXPECT_EQ(indicatorOff, 1);
    const double duration = probe(QStringLiteral("format=duration"), run->RecordingPath()).section('=', 1).toDouble();
    EXPECT_GT(duration, 1.0);
    s_pulse = std::make_unique<PulseWithTone>(); // for the tests after this one
}

// A sound server that takes seconds to open its source holds up only the encoder's
// worker: while it opens, the page that started the broadcast has been answered, other
// pages answer, and the listeners of a stream already running hear no gap.
TEST_F(LiveEncoder, PagesAndListenersGoOnWhileADeviceOpens)
{
    // Small packets (about 80 ms each), so a stall shows as a gap between them.
    setQuality(QStringLiteral("MP3 256Kbps (44,100Hz Stereo)"));
    run->Command2_Click();
    ASSERT_EQ(nextOutcome(), true);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> arrivals;
    QTcpSocket listening;
    listening.connectToHost(QHostAddress::LocalHost, port);
    listening.write("GET /default.asf HTTP/1.0\r\nHost: x\r\n\r\n");
    QObject::connect(&listening, &QTcpSocket::readyRead, [&] {
        listening.readAll();
        arrivals.push_back(clock.elapsed());
    });
    spin(1500); // past the preroll burst

    std::atomic<bool> opening{false};
    CoreFixture other;
    ASSERT_NE(other.streamingPort, port);
    other.store().WriteSetting("Device", "Audio", DefaultAudioDeviceName);
    other.openCapture = [&opening](const CaptureInput &input, int sampleRate, int channels,
                                   const std::atomic<bool> &stop) {
        opening = true;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        auto device = OpenCaptureDevice(input, sampleRate, channels, stop);
        opening = false;
        return device;
    };
    ASSERT_EQ(other.start(), std::nullopt);
    bool otherStarted = false;
    QObject::connect(&other.core->encodingRun(), &EncodingRun::startFinished,
                     [&](bool ok) { otherStarted = ok; });

    // The fixture's clear password is replaced by its hash; the first login then
    // derives it (a quarter second on the pool), later ones with it pass at once.
    ASSERT_TRUE(waitUntil([&] { return PasswordHash::isHash(other.store().ReadSetting("Auth", "Pass")); }));
    EXPECT_TRUE(other.get("/other.asp").startsWith("HTTP/1.1 404 "));

    const qint64 from = clock.elapsed();
    const QByteArray startingPage = other.get("/default.asp?F1=FM1");
    const qint64 startingMs = clock.elapsed() - from;
    EXPECT_TRUE(startingPage.startsWith("HTTP/1.1 200 OK")) << startingPage.left(100).constData();
    // Setting the broadcast up (port, worker) takes its own few tens of milliseconds on a
    // loaded machine; waiting for the device would take the whole three seconds.
    EXPECT_LT(startingMs, 1500) << "the page that starts the broadcast waited for the device";
    ASSERT_TRUE(other.core->encodingRun().IsEncoding());

    ASSERT_TRUE(waitUntil([&] { return opening.load(); }, 5000));
    QElapsedTimer page;
    page.start();
    const QByteArray answer = other.get("/default.asp");
    const qint64 pageMs = page.elapsed();
    EXPECT_TRUE(opening) << "the device opened before the page was asked for";
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(100).constData();
    // The device still opens (above), so the page did not wait for it; the bound is loose.
    EXPECT_LT(pageMs, 500) << "a page waited for the device";

    ASSERT_TRUE(waitUntil([&] { return otherStarted; }, 10000));
    EXPECT_FALSE(opening);
    spin(300);
    qint64 longestGap = 0;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        if (arrivals[i] > from)
            longestGap = std::max(longestGap, arrivals[i] - std::max(arrivals[i - 1], from));
    // Packets come about every 80 ms; a stream held up by the open would miss seconds.
    EXPECT_LE(longestGap, 1000) << "the stream stalled while the other device opened";
    EXPECT_GT(arrivals.size(), 10u);
}

namespace {

// Capture streams open on the test's sound server.
int captureStreams()
{
    const ToolResult r = runTool(QStringLiteral("pactl"),
                                 {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return r.finished ? int(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) : -1;
}

} // namespace

// A device whose open hangs does not hold the stop (and with it the main thread):
// the worker is left to finish the open, closes the device itself and reports
// nothing; the encoder starts again meanwhile.
TEST_F(LiveEncoder, StopDoesNotWaitForADeviceThatIsStillOpening)
{
    struct HeldOpen
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<bool> holding{false};
        std::atomic<bool> returned{false};
        std::atomic<bool> neverStop{false}; // the held open really opens the device
        std::atomic<int> opens{0};
    };
    const auto held = std::make_shared<HeldOpen>();
    run.reset();
    component = std::make_unique<EncoderComponent>(
        *settings, [held](const CaptureInput &input, int sampleRate, int channels, const std::atomic<bool> &stop) {
            if (held->opens++ > 0)
                return OpenCaptureDevice(input, sampleRate, channels, stop);
            held->holding = true;
            {
                // Bounded, so that a stop that waits for the open fails instead of hanging.
                std::unique_lock lock(held->mutex);
                held->changed.wait_for(lock, std::chrono::seconds(10), [&] { return held->released; });
            }
            held->holding = false;
            auto device = OpenCaptureDevice(input, sampleRate, channels, held->neverStop);
            held->returned = true;
            return device;
        });
    run = std::make_unique<EncodingRun>(*settings, *component, ui, clock);
    QObject::connect(run.get(), &EncodingRun::startFinished, [this](bool ok) { outcomes.push_back(ok); });
    const int streamsBefore = captureStreams(); // the sound server's own remap reads one
    ASSERT_GE(streamsBefore, 0);

    run->Command2_Click();
    ASSERT_TRUE(waitUntil([&] { return held->holding.load(); }, 10000));
    QElapsedTimer stopping;
    stopping.start();
    run->Command3_Click();
    const qint64 stopMs = stopping.elapsed();
    EXPECT_TRUE(held->holding) << "the stop waited for the device's open";
    EXPECT_LT(stopMs, 1000);
    EXPECT_EQ(run->EncStateText(), QStringLiteral("待機中"));
    {
        const std::lock_guard lock(held->mutex);
        held->released = true;
    }
    held->changed.notify_all();

    // The next start opens the device normally and serves listeners.
    run->Command2_Click();
    ASSERT_EQ(nextOutcome(), true);
    QByteArray answer;
    const auto listening = listener(&answer);
    EXPECT_TRUE(waitUntil([&] { return answer.size() > 1000; }, 10000)) << answer.left(100).toStdString();
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK"));

    // The late open's device is closed by its worker; the abandoned start told nobody.
    ASSERT_TRUE(waitUntil([&] { return held->returned.load(); }, 10000));
    run->Command3_Click();
    EXPECT_TRUE(waitUntil([&] { return captureStreams() == streamsBefore; }, 10000)) << captureStreams();
    spin(200);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(ui.messages.empty());
}

// The browser stream: MP3 at 128 kbps, 44.1 kHz stereo whatever the quality, from
// the one capture that also feeds the streaming port.
TEST_F(LiveEncoder, BrowserListenersGetMp3FromTheOneCapture)
{
    for (const QString &quality : {QStringLiteral("Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)"),
                                   QStringLiteral("MP3 128Kbps (44,100Hz Stereo)")}) {
        SCOPED_TRACE(quality.toStdString());
        captureOpens = 0;
        setQuality(quality);
        run->Command2_Click();
        ASSERT_EQ(nextOutcome(), true);
        QByteArray asf;
        auto wma = listener(&asf);
        auto first = browserListener();
        auto second = browserListener();
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(waitUntil([&] { return run->ClientsCount() == 3; }, 10000));
        spin(3000);
        for (BrowserListener *l : {first.get(), second.get()}) {
            const qsizetype headEnd = l->answer.indexOf("\r\n\r\n");
            ASSERT_GT(headEnd, 0);
            const QByteArray head = l->answer.left(headEnd);
            EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK")) << head.toStdString();
            EXPECT_TRUE(head.contains("Content-Type: audio/mpeg")) << head.toStdString();
            EXPECT_TRUE(head.contains("Cache-Control: no-cache")) << head.toStdString();
            EXPECT_FALSE(head.contains("Content-Length")) << head.toStdString();
            const QString body = home.filePath(QStringLiteral("heard.mp3"));
            QFile file(body);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(l->answer.mid(headEnd + 4));
            file.close();
            const QString out = probe(QStringLiteral("stream=codec_name,sample_rate,channels,bit_rate"), body);
            EXPECT_TRUE(out.contains(QStringLiteral("codec_name=mp3"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("sample_rate=44100"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("channels=2"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("bit_rate=128000"))) << out.toStdString();
            const ToolResult r = decode(body, 2);
            EXPECT_GT(meanVolume(r.err), SilenceDb) << r.err.toStdString();
        }
        EXPECT_TRUE(asf.startsWith("HTTP/1.0 200 OK"));
        EXPECT_EQ(captureOpens, 1);
        first.reset();
        second.reset();
        EXPECT_TRUE(waitUntil([&] { return run->ClientsCount() == 1; }, 10000));
        run->Command3_Click();
    }
}

TEST_F(LiveEncoder, BrowserListenersShareTheConnectionLimit)
{
    settings->RegWriteString(SettingsStore::ClassesRoot, EncoderComponent::MaxClientConnectionsKey,
                             QString(), QStringLiteral("1"));
    run->Command2_Click();
    ASSERT_EQ(nextOutcome(), true);
    auto first = browserListener();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitUntil([&] { return run->ClientsCount() == 1; }, 10000));
    auto second = browserListener();
    QByteArray asf;
    auto wma = listener(&asf);
    EXPECT_TRUE(waitUntil([&] { return second->answer.startsWith("HTTP/1.1 503 Service Unavailable"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return asf.startsWith("HTTP/1.0 503 Service Unavailable"); }, 10000));
    EXPECT_EQ(run->ClientsCount(), 1);
}
