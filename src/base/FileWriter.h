#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace korvanet {

// Puts the program's state files on disk from a thread of its own, so that a slow
// disk (a spun-down USB disk, a card) never holds up the logic thread. Files are
// written in the order asked, each by an atomic replace (a temporary file in the same
// folder, flushed to disk, renamed over the old one). A save asked for while an
// earlier save of the same file still waits at the end of the queue replaces it: the
// newest contents are written once. A failure is logged once per file until a write
// of it succeeds again. The destructor writes what is queued (for a bounded time)
// and joins the thread.
class FileWriter
{
public:
    struct Save
    {
        QString path;
        // The bytes to write, asked for on the writer's thread when the write starts,
        // so that the newest contents are written. Must be safe on that thread.
        std::function<QByteArray()> contents;
        bool ownerOnly = false;
        // Writes in place when the folder refuses a temporary file (a file the user
        // may write in a folder they may not).
        bool directWriteFallback = false;
        // Tests make a rewrite fail between writing the temporary file and the rename.
        std::function<bool()> beforeRename;
        // Writer thread, after the attempt: the reason of a failure, or empty.
        std::function<void(const QString &error)> finished;
    };

    // Starts the writer's thread. Construct on the logic thread: reports and
    // whenWritten() calls are delivered to it.
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // The writer every state file of this process goes through, so that writes keep
    // their order; it lives while anybody holds it.
    static std::shared_ptr<FileWriter> shared();
    // Drains the shared writer when there is one (tests, before they look at files).
    static bool drainShared(std::chrono::milliseconds limit);

    // Any thread.
    void save(Save save);
    // Any thread: `then` runs on `context`'s thread once everything asked for before is
    // on disk or has failed; never when `context` is gone by then.
    void whenWritten(QObject *context, std::function<void()> then);
    // Blocks until everything queued is written or `limit` passed; true when written.
    // For the end of the program and for tests, never for the logic thread's work.
    bool drain(std::chrono::milliseconds limit);

    // How long the destructor waits for queued writes.
    static constexpr std::chrono::seconds ExitLimit{30};

private:
    struct Item
    {
        std::optional<Save> save; // none: a whenWritten() mark
        QPointer<QObject> context;
        std::function<void()> then;
    };
    struct Queue
    {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Item> items;
        bool busy = false;
        bool stopping = false;
    };

    static void run(std::shared_ptr<Queue> queue, QPointer<QObject> reports);
    static QString write(const Save &save, const QByteArray &bytes);

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    // Lives on the constructing thread; failures and whenWritten() calls go through it.
    std::unique_ptr<QObject> m_reports;
    std::thread m_thread;
};

} // namespace korvanet
