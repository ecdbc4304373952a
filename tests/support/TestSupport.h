#pragma once

#include "base/Ui.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/types.h>

#include <deque>
#include <mutex>
#include <vector>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// Byte strings print as escaped text.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toPercentEncoding(" !\"#$&\'()*+,-./:;<=>?@[]^_`{|}~").constData() << '"';
}

namespace korvanet::test {

// A Ui that records every message and answers questions from a script
// (No once the script is used up). With `deferred` set, questions and messages
// with a continuation stay open until the test answers them with answerNext(),
// as a box on the desktop stays open while the program runs on.
class ScriptedUi final : public Ui
{
public:
    struct Shown
    {
        Icon icon;
        QString text;
        Help help;
    };

    void message(Icon icon, const QString &text, Help help = Help::None) override;
    void messageThen(Icon icon, const QString &text, std::function<void()> closed,
                     Help help = Help::None) override;
    void ask(const QString &text, std::function<void(bool yes)> answered) override;
    void openUrl(const QString &url) override;

    // Answers (or closes) the oldest open question or message; false when none is open.
    bool answerNext(bool yes);
    size_t openCount() const { return m_open.size(); }

    std::vector<Shown> messages;
    QStringList texts() const;
    QStringList questions;
    QStringList openedUrls;
    std::deque<bool> answers;
    bool deferred = false;

private:
    std::deque<std::function<void(bool yes)>> m_open;
};

// What this process's stores were asked to save is on disk, for a program started next.
void flushProgramFiles();
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs the event loop until `done` is true or `timeoutMs` passes; true when done.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// An open client connection to a server on 127.0.0.1.
std::unique_ptr<QTcpSocket> connectTo(quint16 port);
// Reads until the peer closes (or 5 s pass); returns all bytes.
QByteArray readToClose(QTcpSocket &socket);
// Sends one request to 127.0.0.1:port and returns the whole answer.
QByteArray httpExchange(quint16 port, const QByteArray &request);
// "Authorization: Basic ..." for a user and password.
QByteArray basicAuthorization(const QString &user, const QString &password);

// The build folder (where the korvanet executable is).
QString buildDir();

// Makes an existing file unreadable for this thread while it lives: mode 000, and
// the capabilities that let root read it anyway dropped from the calling thread's
// effective set (they stay permitted and come back at the end). Works as root and
// as an ordinary user.
class UnreadableFile
{
public:
    explicit UnreadableFile(QString path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;

    // True when opening the file for reading now fails.
    bool holds() const;

private:
    QString m_path;
    bool m_capsDropped = false;
};

// Collects the log lines of one category while it lives, from any thread; they still
// reach the handler that was installed before. Captures nest (the inner one ends first).
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
        bool operator==(const Line &) const = default;
    };

    explicit LogCapture(const char *category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    int count(const QString &part) const { return int(lines().filter(part).size()); }
    // The lines so far, with their types; the capture starts afresh.
    std::vector<Line> take();

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QByteArray m_category;
    LogCapture *m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    static inline LogCapture *s_active = nullptr;
};

void PrintTo(const LogCapture::Line &line, std::ostream *os);

// While it lives, the process cannot open another descriptor: the soft open-file
// limit is the lowest free descriptor number.
class NoDescriptorLeft
{
public:
    NoDescriptorLeft();
    ~NoDescriptorLeft();
    NoDescriptorLeft(const NoDescriptorLeft &) = delete;
    NoDescriptorLeft &operator=(const NoDescriptorLeft &) = delete;

private:
    rlimit m_saved{};
};

// A listener that sends `request` and never reads: a small receive window, so the
// stream backs up at the server early.
class SilentListener
{
public:
    SilentListener(quint16 port, const QByteArray &request);
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

private:
    int m_fd;
};

// Bytes, inode and modification time of a file: a rewrite with the same bytes still
// replaces the file or changes its time, so equal states mean nothing wrote it.
struct FileState
{
    QByteArray bytes;
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileState &) const = default;
};
void PrintTo(const FileState &state, std::ostream *os);
// The empty state when the file does not exist.
FileState fileState(const QString &path);

} // namespace korvanet::test
