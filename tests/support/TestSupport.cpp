#include "TestSupport.h"

#include "base/FileWriter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QThread>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace korvanet::test {

void ScriptedUi::message(Icon icon, const QString &text, Help help)
{
    messages.push_back({icon, text, help});
}

void ScriptedUi::messageThen(Icon icon, const QString &text, std::function<void()> closed, Help help)
{
    messages.push_back({icon, text, help});
    const auto close = [closed = std::move(closed)](bool) {
        if (closed)
            closed();
    };
    if (deferred)
        m_open.push_back(close);
    else
        close(false);
}

void ScriptedUi::ask(const QString &text, std::function<void(bool)> answered)
{
    questions << text;
    const auto answer = [answered = std::move(answered)](bool yes) {
        if (answered)
            answered(yes);
    };
    if (deferred) {
        m_open.push_back(answer);
        return;
    }
    bool yes = false;
    if (!answers.empty()) {
        yes = answers.front();
        answers.pop_front();
    }
    answer(yes);
}

bool ScriptedUi::answerNext(bool yes)
{
    if (m_open.empty())
        return false;
    const auto answer = std::move(m_open.front());
    m_open.pop_front();
    answer(yes);
    return true;
}

void ScriptedUi::openUrl(const QString &url)
{
    openedUrls << url;
}

void flushProgramFiles()
{
    FileWriter::drainShared(std::chrono::seconds(30));
}

QByteArray readFile(const QString &path)
{
    // The program's state files are saved by a writer thread: what it was asked to
    // save is on disk first.
    FileWriter::drainShared(std::chrono::seconds(30));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // A hand edit comes after the saves the program was asked for, never under one.
    FileWriter::drainShared(std::chrono::seconds(30));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // A connection the server closes at once may never be seen connected.
    waitUntil([&] {
        return socket->state() == QAbstractSocket::ConnectedState
            || socket->state() == QAbstractSocket::UnconnectedState;
    });
    return socket;
}

QByteArray readToClose(QTcpSocket &socket)
{
    QByteArray received;
    waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return received + socket.readAll();
}

QByteArray httpExchange(quint16 port, const QByteArray &request)
{
    auto socket = connectTo(port);
    socket->write(request);
    return readToClose(*socket);
}

QByteArray basicAuthorization(const QString &user, const QString &password)
{
    return "Authorization: Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QString buildDir()
{
    return qEnvironmentVariable("KORVANET_BUILD_DIR", QStringLiteral(KORVANET_BUILD_DIR));
}

namespace {

constexpr quint32 FileAccessOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The raw calls act on the calling thread only, which is what the tests want.
bool setOverrides(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= data[0].permitted & FileAccessOverrides;
    else
        data[0].effective &= ~FileAccessOverrides;
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

UnreadableFile::UnreadableFile(QString path) : m_path(std::move(path))
{
    ::chmod(QFile::encodeName(m_path).constData(), 0);
    m_capsDropped = setOverrides(false);
}

UnreadableFile::~UnreadableFile()
{
    if (m_capsDropped)
        setOverrides(true);
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
}

bool UnreadableFile::holds() const
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd < 0 && errno == EACCES;
}

QStringList ScriptedUi::texts() const
{
    QStringList shown;
    for (const Shown &message : messages)
        shown << message.text;
    return shown;
}

LogCapture::LogCapture(const char *category) : m_category(category), m_outer(s_active)
{
    s_active = this;
    m_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_active = m_outer;
}

QStringList LogCapture::lines() const
{
    const std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const Line &line : m_lines)
        texts << line.text;
    return texts;
}

std::vector<LogCapture::Line> LogCapture::take()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
}

void LogCapture::collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Captures nest: each takes its category, and the handler from before the
    // outermost one prints the line once.
    for (LogCapture *capture = s_active; capture; capture = capture->m_outer) {
        if (context.category && capture->m_category == context.category) {
            const std::lock_guard lock(capture->m_mutex);
            capture->m_lines.push_back({type, text});
        }
        if (!capture->m_outer && capture->m_previous)
            capture->m_previous(type, context, text);
    }
}

void PrintTo(const LogCapture::Line &line, std::ostream *os)
{
    *os << int(line.type) << " \"" << line.text.toStdString() << '"';
}

NoDescriptorLeft::NoDescriptorLeft()
{
    getrlimit(RLIMIT_NOFILE, &m_saved);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit none = m_saved;
    none.rlim_cur = rlim_t(lowestFree);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
}

NoDescriptorLeft::~NoDescriptorLeft()
{
    setrlimit(RLIMIT_NOFILE, &m_saved);
}

SilentListener::SilentListener(quint16 port, const QByteArray &request)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const int window = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::send(m_fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL), request.size());
}

SilentListener::~SilentListener()
{
    ::close(m_fd);
}

void PrintTo(const FileState &state, std::ostream *os)
{
    *os << state.bytes.size() << " bytes, inode " << state.inode << ", mtime " << state.mtimeNs << " ns";
}

FileState fileState(const QString &path)
{
    FileWriter::drainShared(std::chrono::seconds(30)); // the saves asked for so far
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {readFile(path), info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace korvanet::test
