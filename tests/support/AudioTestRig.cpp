/*
 * Starts a private PulseAudio server in a temporary folder and plays an ffmpeg tone or silence
 * into its null sink "tone". The sink's monitor is remapped to the default source "tonesrc", and
 * the rig proves that a capture works before any test relies on it. The constructor runs one chain
 * of steps: server, socket, PULSE_SERVER export, default devices, tone player, warm-up capture.
 * The first step that fails records m_error and returns with m_ok still false. runTool, freePort
 * and meanVolume are free helpers for running command-line tools and reading their results.
 */
#include "AudioTestRig.h"

#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

namespace korvanet::test {

PulseWithTone::PulseWithTone(bool playTone)
{
    // Every path the server uses lies under m_dir, so nothing outside the temporary folder is read
    // or written.
    const QString dir = m_dir.path();
    const QString socket = dir + QStringLiteral("/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("HOME"), dir);
    // PULSE_SERVER, which this constructor itself sets in the test process, is kept out of the
    // server's own environment.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_pulse.setProcessEnvironment(env);
    m_pulse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_pulse.setStandardOutputFile(QProcess::nullDevice());
    // -n skips the default configuration, so only the modules listed here load; auth-anonymous
    // lets clients connect without a cookie, and exit-idle-time=-1 keeps an idle server running.
    m_pulse.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--log-level=error"),
                   QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                   QStringLiteral("--load=module-null-sink sink_name=tone"),
                   QStringLiteral("--load=module-remap-source master=tone.monitor source_name=tonesrc"),
                   QStringLiteral("--load=module-null-sink sink_name=speaker sink_properties=device.description=Speaker")});
    // A started process is not yet a listening server; the socket file appearing is the readiness
    // signal, awaited for up to 10 seconds.
    if (!m_pulse.waitForStarted(5000) || !waitUntil([&] { return QFile::exists(socket); }, 10000)) {
        m_error = QStringLiteral("pulseaudio did not start");
        return;
    }
    // Set in the test process, so pactl, the tone player and programs under test, started later
    // with the inherited environment, reach this server.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // The second call runs only if the first succeeded.
    if (!pactl({QStringLiteral("set-default-source"), QStringLiteral("tonesrc")})
        || !pactl({QStringLiteral("set-default-sink"), QStringLiteral("tone")})) {
        m_error = QStringLiteral("pactl failed");
        return;
    }
    m_tone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without a tone, silent stereo still keeps a stream playing into the sink.
    const QString source = playTone ? QStringLiteral("sine=frequency=1000:sample_rate=44100")
                                    : QStringLiteral("anullsrc=r=44100:cl=stereo");
    m_tone.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), source,
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"), QStringLiteral("pulse"),
                  // The sink paces the player; a second of lead rides out a busy machine,
                  // whose scheduling gaps would otherwise be silences in the tone.
                  QStringLiteral("-buffer_duration"), QStringLiteral("1000"),
                  QStringLiteral("-device"), QStringLiteral("tone"), QStringLiteral("korvanet-test-tone")});
    if (!m_tone.waitForStarted(5000)) {
        m_error = QStringLiteral("the tone player did not start");
        return;
    }
    // A fresh server's first capture starts about two seconds late; take it here.
    const ToolResult warm = runTool(QStringLiteral("ffmpeg"),
                                    {QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("pulse"),
                                     QStringLiteral("-i"), QStringLiteral("default"), QStringLiteral("-t"),
                                     QStringLiteral("0.2"), QStringLiteral("-f"), QStringLiteral("null"),
                                     QStringLiteral("-")},
                                    20000);
    // The warm-up records 0.2 s from the default source; on failure the error keeps only the last
    // 300 characters of ffmpeg's stderr.
    m_ok = warm.finished && warm.exitCode == 0;
    if (!m_ok)
        m_error = QStringLiteral("no capture from the test's sound server: ") + warm.err.right(300);
}

void PulseWithTone::stopServer()
{
    // A kill rather than a terminate, so the server ends abruptly; the destructor then finds it
    // not running and skips it.
    m_pulse.kill();
    m_pulse.waitForFinished(5000);
}

PulseWithTone::~PulseWithTone()
{
    // The tone player is stopped before the server, each given 5 s after SIGTERM and then 2 s
    // after a kill.
    for (QProcess *p : {&m_tone, &m_pulse}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate(); // SIGTERM to the PID we started
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    // Later code in this process would otherwise still aim at a socket in a folder that is about
    // to be removed.
    qunsetenv("PULSE_SERVER");
}

bool PulseWithTone::shareWithOtherUsers()
{
    // The server takes anyone on its socket; only the folder's mode keeps others out.
    return QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ExeOther);
}

// Reaches this server only through the PULSE_SERVER set in the constructor.
bool PulseWithTone::pactl(const QStringList &args)
{
    const ToolResult r = runTool(QStringLiteral("pactl"), args, 10000);
    return r.finished && r.exitCode == 0;
}

// Returns finished false and exitCode -1 if the program does not start within 5 s. stdin is closed
// so a program reading it sees end of input. Output is drained on every poll so a full pipe cannot
// stall the child. A crash yields exitCode -1.
ToolResult runTool(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(5000))
        return result;
    process.closeWriteChannel();
    QByteArray out, err;
    result.finished = waitUntil(
        [&] {
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(out);
    result.err = QString::fromUtf8(err);
    return result;
}

// Port 0 lets the system choose; the probe closes on return, so the port is only known to be free
// at that moment, and 0 comes back if listening failed.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

double meanVolume(const QString &ffmpegStderr)
{
    // Takes the first match; "mean_volume: -20.5 dB" gives -20.5, and text without it gives -1000.
    static const QRegularExpression re(QStringLiteral("mean_volume: (-?[0-9.]+) dB"));
    const auto match = re.match(ffmpegStderr);
    return match.hasMatch() ? match.captured(1).toDouble() : -1000;
}

} // namespace korvanet::test
