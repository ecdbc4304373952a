/*
 * Writes state files on one background thread that drains a shared queue of saves and whenWritten
 * marks. save() and whenWritten() append under the queue's lock and wake the thread. run() takes
 * one item at a time and does the disk work with the lock released. Reports and callbacks are
 * posted back to m_reports on the constructing thread. The destructor drains with a time limit,
 * sets `stopping`, then joins the thread or detaches it.
 */
#include "base/FileWriter.h"

#include "base/Log.h"
#include "base/SafeSave.h"

#include <QSaveFile>

namespace korvanet {

FileWriter::FileWriter() : m_reports(std::make_unique<QObject>())
{
    // The thread gets its own shared_ptr to the queue, so the queue outlives this object if the
    // thread is detached.
    m_thread = std::thread(&FileWriter::run, m_queue, QPointer<QObject>(m_reports.get()));
}

FileWriter::~FileWriter()
{
    const bool drained = drain(ExitLimit);
    if (!drained) {
        std::size_t left = 0;
        {
            const std::lock_guard lock(m_queue->lock);
            // The item in hand counts too: for example, 2 queued plus 1 busy gives 3 left.
            left = m_queue->items.size() + (m_queue->busy ? 1 : 0);
        }
        qCWarning(lcSettings).noquote()
            << QStringLiteral("the disk took more than %1 s; %2 state file writes are left to finish "
                              "as the program ends").arg(ExitLimit.count()).arg(left);
    }
    {
        const std::lock_guard lock(m_queue->lock);
        // `stopping` is set under the lock so that run's wait predicate sees it, and so that no
        // report is posted after this point.
        m_queue->stopping = true;
    }
    m_queue->wake.notify_all();
    // A write still hanging on the disk keeps the thread; it holds its own queue and
    // reports nothing more.
    if (drained)
        m_thread.join();
    else
        m_thread.detach();
}

namespace {

std::mutex sharedLock;
std::weak_ptr<FileWriter> sharedWriter;

} // namespace

std::shared_ptr<FileWriter> FileWriter::shared()
{
    const std::lock_guard guard(sharedLock);
    // A new writer is made only when no holder keeps the last one alive; concurrent callers get
    // the same writer.
    std::shared_ptr<FileWriter> writer = sharedWriter.lock();
    if (!writer) {
        writer = std::make_shared<FileWriter>();
        sharedWriter = writer;
    }
    return writer;
}

bool FileWriter::drainShared(std::chrono::milliseconds limit)
{
    std::shared_ptr<FileWriter> writer;
    {
        const std::lock_guard guard(sharedLock);
        writer = sharedWriter.lock();
    }
    // With no writer alive nothing can be queued, so there is nothing to wait for.
    return !writer || writer->drain(limit);
}

void FileWriter::save(Save save)
{
    {
        const std::lock_guard lock(m_queue->lock);
        std::deque<Item> &items = m_queue->items;
        // The contents are taken when the write starts: a save that still waits at the
        // end writes the newest already. Its `finished` is kept for the newer one.
        if (!items.empty() && items.back().save && items.back().save->path == save.path) {
            Save &waiting = *items.back().save;
            waiting.contents = std::move(save.contents);
            waiting.beforeRename = std::move(save.beforeRename);
            // Both callers receive the one result, the older callback first.
            waiting.finished = [first = std::move(waiting.finished), second = std::move(save.finished)](
                                   const QString &error) {
                if (first)
                    first(error);
                if (second)
                    second(error);
            };
            return;
        }
        items.push_back({std::move(save), {}, {}});
    }
    m_queue->wake.notify_one();
}

void FileWriter::whenWritten(QObject *context, std::function<void()> then)
{
    {
        const std::lock_guard lock(m_queue->lock);
        m_queue->items.push_back({std::nullopt, QPointer<QObject>(context), std::move(then)});
    }
    m_queue->wake.notify_one();
}

bool FileWriter::drain(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_queue->lock);
    // On timeout wait_for returns the predicate's value, so the result is false while work
    // remains.
    return m_queue->idle.wait_for(lock, limit, [this] { return m_queue->items.empty() && !m_queue->busy; });
}

void FileWriter::run(std::shared_ptr<Queue> queue, QPointer<QObject> reports)
{
    std::set<QString> failing; // files whose last write failed and was told
    std::unique_lock lock(queue->lock);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->stopping || !queue->items.empty(); });
        // After `stopping`, items still queued are written before the thread returns.
        if (queue->items.empty())
            return;
        Item item = std::move(queue->items.front());
        queue->items.pop_front();
        // `busy` keeps drain() and the destructor counting the item while the lock is released.
        queue->busy = true;
        lock.unlock();
        std::function<void()> report;
        if (!item.save) {
            // The context is checked again on its own thread, where it is deleted.
            report = [context = item.context, then = std::move(item.then)] {
                if (context)
                    then();
            };
        } else {
            const Save &save = *item.save;
            // A save without a contents function writes an empty file.
            const QString error = write(save, save.contents ? save.contents() : QByteArray());
            if (save.finished)
                save.finished(error);
            const QString path = save.path;
            // insert() succeeds only on the first failure of this path since its last success, so
            // each failing file is warned about once.
            if (!error.isEmpty() && failing.insert(path).second) {
                report = [path, error] {
                    qCWarning(lcSettings).noquote()
                        << QStringLiteral("cannot write %1 (%2): the program goes on with the change in memory "
                                          "and writes the file again with the next change; this is told once "
                                          "until a write of it succeeds").arg(path, error);
                };
            } else if (error.isEmpty() && failing.erase(path) > 0) {
                report = [path] { qCInfo(lcSettings).noquote() << path << "is written again"; };
            }
        }
        lock.lock();
        // Posted under the lock: the destructor sets `stopping` before the object goes.
        if (report && reports && !queue->stopping)
            QMetaObject::invokeMethod(reports.data(), std::move(report), Qt::QueuedConnection);
        queue->busy = false;
        // Waiters in drain() wake only when the queue is empty and nothing is busy, not after
        // every item.
        if (queue->items.empty())
            queue->idle.notify_all();
    }
}

QString FileWriter::write(const Save &save, const QByteArray &bytes)
{
    QSaveFile file(save.path);
    file.setDirectWriteFallback(save.directWriteFallback);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (save.ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    if (QString error = flushOrDiscard(file); !error.isEmpty())
        return error;
    // The file is discarded before commit(), so the old file on disk is left as it was.
    if (save.beforeRename && !save.beforeRename()) {
        discard(file);
        return QStringLiteral("the rewrite was cut short");
    }
    // Flushed to disk and renamed over the old file.
    if (!file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("the rename failed") : file.errorString();
    return {};
}

} // namespace korvanet
