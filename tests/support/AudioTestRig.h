#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace korvanet::test {

// A PulseAudio of the test's own (own socket, own runtime folder) with a null sink
// "tone" whose monitor is remapped to the default source "tonesrc", and a sine tone
// played into the sink; players under test play to a second null sink "speaker",
// whose monitor records what they play. Stopped by PID when destroyed.
class PulseWithTone
{
public:
    explicit PulseWithTone(bool playTone = true);
    ~PulseWithTone();
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    // Ends the sound server (by its PID), as when a device goes away.
    void stopServer();
    // Lets programs of other users (a player that refuses root) reach this server.
    bool shareWithOtherUsers();
    // pactl against this server.
    bool pactl(const QStringList &args);

private:
    QTemporaryDir m_dir;
    QProcess m_pulse;
    QProcess m_tone;
    bool m_ok = false;
    QString m_error;
};

struct ToolResult
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program while the event loop keeps serving (the live stream runs on it).
ToolResult runTool(const QString &program, const QStringList &args, int timeoutMs = 30000);
// A TCP port nobody listens on now.
quint16 freePort();
// Mean volume in dB that ffmpeg's volumedetect reports in `ffmpegStderr`; -1000 if none.
double meanVolume(const QString &ffmpegStderr);

} // namespace korvanet::test
