/*
 * Runs the command-line commands that set the web password and print the page addresses, working
 * straight on the program folder's files and the standard streams. A password is read twice with
 * echo off from a terminal, or as one line from a pipe. Only its hash is then written through
 * Settings, and the instance lock is probed to tell whether a running program must restart. The
 * address printout uses the first IPv4 LAN address with the configured ports, and adds HTTPS
 * details when TLS is active.
 */
#include "app/ConsoleCommands.h"

#include "app/HttpsService.h"
#include "tls/TlsCertificate.h"

#include "base/StateFiles.h"
#include "settings/Settings.h"
#include "web/PasswordHash.h"
#include "web/Routes.h"

#include <QDir>
#include <QHostAddress>
#include <QLockFile>
#include <QNetworkInterface>

#include <termios.h>
#include <unistd.h>

namespace korvanet {
namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        // When tcgetattr fails, as on a descriptor that is not a terminal, m_saved stays false, so
        // nothing is changed and the destructor restores nothing.
        m_saved = ::tcgetattr(fd, &m_old) == 0;
        if (!m_saved)
            return;
        termios quiet = m_old;
        // Only the ECHO bit is cleared; every other terminal mode stays as saved.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSANOW, &quiet);
    }
    ~EchoOff()
    {
        if (m_saved)
            ::tcsetattr(m_fd, TCSANOW, &m_old);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    termios m_old{};
    bool m_saved = false;
};

// One line without its line end; nothing at the end of the input.
std::optional<QString> readLine(std::FILE *in)
{
    char *buffer = nullptr;
    size_t capacity = 0;
    // getline allocates and grows the buffer itself, and returns -1 at end of input or on error,
    // which leaves the result empty.
    const ssize_t length = ::getline(&buffer, &capacity, in);
    std::optional<QString> line;
    if (length >= 0) {
        QByteArray bytes(buffer, length);
        // Strips every trailing CR and LF, so "pw\r\n" yields "pw".
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        line = QString::fromUtf8(bytes);
    }
    // Freed on both paths, since getline may have allocated even when it read nothing.
    std::free(buffer);
    return line;
}

std::optional<QString> promptHidden(std::FILE *in, std::FILE *prompt, const char *text)
{
    std::fputs(text, prompt);
    std::fflush(prompt);
    std::optional<QString> line;
    {
        // The inner scope restores echo before the newline below is written.
        const EchoOff echoOff(::fileno(in));
        line = readLine(in);
    }
    std::fputc('\n', prompt); // the Enter the user typed was not echoed
    return line;
}

bool programRunsOn(const QString &programFolder)
{
    QLockFile lock(QDir(programFolder).filePath(StateFile::InstanceLock));
    // A stale time of 0 keeps a long-held lock from being taken as stale, and tryLock(0) does not
    // wait.
    lock.setStaleLockTime(0);
    // True only when another holder has the lock. If this probe gets the lock, nobody runs and
    // `lock` releases it on destruction. Any other error also counts as not running.
    return !lock.tryLock(0) && lock.error() == QLockFile::LockFailedError;
}

QString lanAddress()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // Interfaces that are down or loopback are skipped and only IPv4 entries count, so the
        // first such address in the system's interface order wins.
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace

std::optional<QString> ReadNewPassword(std::FILE *in, std::FILE *prompt, QString &error)
{
    // Input that is not a terminal gives one line, with no prompt and no second entry.
    if (!::isatty(::fileno(in))) {
        const std::optional<QString> line = readLine(in);
        if (!line)
            error = QStringLiteral("no password on standard input");
        return line;
    }
    const std::optional<QString> first = promptHidden(in, prompt, "New password for the web pages: ");
    if (!first) {
        error = QStringLiteral("no password typed");
        return std::nullopt;
    }
    if (first->isEmpty())
        return first; // refused by the caller, no need to ask again
    const std::optional<QString> second = promptHidden(in, prompt, "Type it again: ");
    // Comparing the optionals also catches input that ends at the second prompt: an empty second
    // against a present first counts as a difference.
    if (second != first) {
        error = QStringLiteral("the two passwords differ; nothing was changed");
        return std::nullopt;
    }
    return first;
}

int StoreNewPassword(const QString &programFolder, const QString &password, std::FILE *out,
                     std::FILE *err)
{
    if (password.isEmpty()) {
        std::fputs("korvanet: an empty password is refused; nothing was changed\n", err);
        return 1;
    }
    if (!QDir().mkpath(programFolder)) {
        std::fprintf(err, "korvanet: cannot create the program folder %s\n", qUtf8Printable(programFolder));
        return 1;
    }
    SettingsStore store(programFolder);
    Settings settings(store);
    // Only the hash reaches the settings; a failed write names the settings file and exits with
    // status 1.
    if (!settings.setStoredPassword(PasswordHash::hash(password))) {
        std::fprintf(err, "korvanet: cannot write %s\n",
                     qUtf8Printable(store.pathOf(StateFile::Setting)));
        return 1;
    }
    std::fprintf(out, "The new password is stored in %s.\n",
                 qUtf8Printable(store.pathOf(StateFile::Setting)));
    // Only a hint: the status stays 0 whether or not an instance holds the folder's lock.
    if (programRunsOn(programFolder))
        std::fputs("Korvanet runs on this folder: restart it to use the new password.\n", out);
    return 0;
}

int SetPasswordCommand(const QString &programFolder, std::FILE *in, std::FILE *out, std::FILE *err)
{
    QString error;
    const std::optional<QString> password = ReadNewPassword(in, err, error);
    if (!password) {
        std::fprintf(err, "korvanet: %s\n", qUtf8Printable(error));
        return 1;
    }
    return StoreNewPassword(programFolder, *password, out, err);
}

QStringList PageUrls(const QString &host, const QString &webPort, const QString &streamingPort)
{
    const auto url = [&host](const QString &port, const QString &name) {
        return QStringLiteral("http://%1:%2").arg(host, port) + RoutePath(name);
    };
    return {url(webPort, PageName::Control), url(webPort, PageName::Listen), url(streamingPort, StreamName::Live)};
}

int PrintUrlCommand(const QString &programFolder, std::FILE *out)
{
    const SettingsStore store(programFolder);
    const SettingsReader settings(store);
    const QStringList urls =
        PageUrls(lanAddress(), settings.webPortOrDefault(), settings.streamingPortOrDefault());
    std::fprintf(out, "control page: %s\nlisten page:  %s\nstream:       %s\n",
                 qUtf8Printable(urls.at(0)), qUtf8Printable(urls.at(1)), qUtf8Printable(urls.at(2)));
    // The HTTPS and certificate lines appear only when TLS is active.
    const SettingsReader::Tls tls = settings.tls();
    if (!tls.active)
        return 0;
    std::fprintf(out, "HTTPS:        https://%s:%s%s\n", qUtf8Printable(lanAddress()), qUtf8Printable(tls.port),
                 qUtf8Printable(RoutePath(PageName::Listen)));
    // An empty certificate setting means the program's own certificate file from
    // HttpsService::ownFiles.
    const QString certificatePath =
        tls.certificate.isEmpty() ? HttpsService::ownFiles(programFolder).certificatePath : tls.certificate;
    const QString fingerprint = certificateFileFingerprint(certificatePath);
    // An empty fingerprint is reported as no certificate yet at that path.
    if (fingerprint.isEmpty())
        std::fprintf(out, "certificate:  none yet in %s (made at the next start)\n", qUtf8Printable(certificatePath));
    else
        std::fprintf(out, "certificate:  SHA-256 %s\n", qUtf8Printable(fingerprint));
    return 0;
}

} // namespace korvanet
