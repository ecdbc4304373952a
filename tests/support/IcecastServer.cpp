/*
 * Runs a private icecast2 process for tests, with a temporary directory holding its generated
 * configuration, its stderr capture and its log folder. The constructor picks a port, writes the
 * configuration and starts the process, retrying on fresh ports. startOnce is the path shared by
 * the constructor and start(): it launches the binary, waits for the port to accept connections
 * and then for the status page to report icestats, and treats an exited process as failure. stop
 * and kill end the process, while sourceUrl, mountUrl and title build URLs for, or query, that
 * same port. Without the binary at its fixed path, construction does nothing and started() stays
 * false.
 */
#include "IcecastServer.h"

#include "AudioTestRig.h"
#include "CoreFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>

namespace korvanet::test {
namespace {

const QString IcecastPath = QStringLiteral("/usr/bin/icecast2");

} // namespace

// At most five attempts, each with a newly picked port and a rewritten configuration. A failed
// attempt is stopped so the next one starts a fresh process, and the loop ends as soon as one
// attempt succeeds.
IcecastServer::IcecastServer(const QString &sourcePassword) : m_password(sourcePassword)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("log"));
    // The server drops root for its own account, which must write its log.
    const auto everyone = QFileDevice::Permissions(0x7777);
    QFile::setPermissions(m_dir.path(), everyone);
    QFile::setPermissions(m_dir.filePath(QStringLiteral("log")), everyone);
    // A free port may be taken by another test between the pick and the bind: then
    // this server ends at once, and another port is tried.
    for (int attempt = 0; attempt < 5 && !m_started && installed(); ++attempt) {
        m_port = unusedPort();
        m_started = writeConfig() && startOnce();
        if (!m_started)
            stop();
    }
}

// The source password also forms the admin password as "admin-<password>". Only failing to open
// the file is reported as failure.
bool IcecastServer::writeConfig() const
{
    QFile config(m_dir.filePath(QStringLiteral("icecast.xml")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write(QStringLiteral(
                     "<icecast><location>test</location><admin>test@localhost</admin>"
                     "<limits><clients>20</clients><sources>2</sources><source-timeout>10</source-timeout>"
                     "<burst-size>65536</burst-size></limits>"
                     "<authentication><source-password>%1</source-password>"
                     "<admin-user>admin</admin-user><admin-password>admin-%1</admin-password></authentication>"
                     "<hostname>127.0.0.1</hostname>"
                     "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                     "<paths><basedir>/usr/share/icecast2</basedir><logdir>%3</logdir>"
                     "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
                     "</paths><logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                     "<loglevel>2</loglevel></logging>"
                     "<security><chroot>0</chroot><changeowner><user>icecast2</user><group>icecast</group>"
                     "</changeowner></security></icecast>\n")
                     .arg(m_password)
                     .arg(m_port)
                     .arg(m_dir.filePath(QStringLiteral("log")))
                     .toUtf8());
    return true;
}

IcecastServer::~IcecastServer()
{
    stop();
}

bool IcecastServer::installed()
{
    return QFile::exists(IcecastPath);
}

// Keeps the current port. Waiting on a predicate that is never true serves as a 2000 ms pause
// between attempts, giving the port time to become free. Each of the up to five failures is logged
// with lastWords.
bool IcecastServer::start()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce())
            return true;
        std::fprintf(stderr, "icecast2 on port %u did not start (attempt %d): %s\n", unsigned(m_port), attempt + 1,
                     qPrintable(lastWords()));
        stop();
        waitUntil([] { return false; }, 2000);
    }
    return false;
}

// At most the last 600 bytes of each file, trimmed. A file that is missing or unreadable shows as
// empty brackets.
QString IcecastServer::lastWords() const
{
    const auto tail = [](const QString &path) {
        return QString::fromUtf8(readFile(path).right(600)).trimmed();
    };
    return QStringLiteral("stderr: [%1] error.log: [%2]")
        .arg(tail(m_dir.filePath(QStringLiteral("stderr.log"))),
             tail(m_dir.filePath(QStringLiteral("log/error.log"))));
}

bool IcecastServer::startOnce()
{
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Appended, so output from earlier attempts stays available to lastWords.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.log")), QIODevice::Append);
    m_process.start(IcecastPath, {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("icecast.xml"))});
    if (!m_process.waitForStarted(5000))
        return false;
    // Listening is not enough: the port must be this server's, which answers its status.
    return waitUntil([&] {
        if (m_process.state() != QProcess::Running)
            return true;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }, 10000) && m_process.state() == QProcess::Running && waitUntil([&] {
        // An answer containing "icestats" shows that the port belongs to an icecast and not to
        // some other process that took it.
        return m_process.state() == QProcess::Running
            && runTool(QStringLiteral("curl"), {QStringLiteral("-sf"),
                                                QStringLiteral("http://127.0.0.1:%1/status-json.xsl").arg(m_port)}, 5000)
                       .out.contains(QLatin1String("icestats"));
    }, 10000);
}

// SIGKILL sent straight to the PID, with no terminate first, and then up to five seconds to reap
// the process.
void IcecastServer::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
}

// Terminates first and falls back to kill when the process has not ended within five seconds.
void IcecastServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            kill();
    }
}

QString IcecastServer::sourceUrl(const QString &password) const
{
    return QStringLiteral("icecast://source:%1@127.0.0.1:%2/korvanet.mp3").arg(password).arg(m_port);
}

QString IcecastServer::mountUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/korvanet.mp3").arg(m_port);
}

// Yields an empty string when curl fails, the output is not JSON, or there is no source or title,
// because missing JSON values convert to empty objects and strings.
QString IcecastServer::title() const
{
    const ToolResult r = runTool(QStringLiteral("curl"),
                                 {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/status-json.xsl").arg(m_port)});
    const QJsonObject stats = QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("icestats")).toObject();
    return stats.value(QStringLiteral("source")).toObject().value(QStringLiteral("title")).toString();
}

} // namespace korvanet::test
