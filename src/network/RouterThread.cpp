/*
 * Hands jobs to a Runner living on its own QThread and brings their answers back to the main
 * thread. run() gives each job an increasing id, parks its continuation in m_waiting and queues
 * the job on the runner, so jobs execute one at a time in the order given. The runner emits
 * done(), which a queued connection delivers to onDone(), and onDone() calls the matching
 * continuation. A shared atomic counter sums the expected durations of unfinished jobs, and that
 * sum bounds how long the destructor waits.
 */
#include "network/RouterThread.h"

#include "base/Log.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace korvanet {

// Lives on the router thread; its results reach RouterThread through a queued
// connection, which Qt drops once RouterThread is gone.
class RouterThread::Runner : public QObject
{
    Q_OBJECT
public:
    void execute(quint64 id, const Job &job, std::atomic<int> &queuedMs, int expectedMs)
    {
        const Answer answer = job();
        // Subtracted only after the job returns, so exitWaitMs() still counts the job that is
        // running.
        queuedMs -= expectedMs;
        Q_EMIT done(id, answer.result, answer.why);
    }

Q_SIGNALS:
    void done(quint64 id, const QString &result, const QString &why);
};

RouterThread::RouterThread(QObject *parent)
    : QObject(parent), m_thread(new QThread), m_runner(new Runner)
{
    m_thread->setObjectName(QStringLiteral("router"));
    m_runner->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_runner, &Runner::done, this, &RouterThread::onDone, Qt::QueuedConnection);
    m_thread->start();
}

RouterThread::~RouterThread()
{
    // The quit queues behind the jobs already given.
    QMetaObject::invokeMethod(m_runner, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    if (!m_thread)
        return;
    const int waitMs = exitWaitMs();
    // On timeout the thread is left running; the finished connections made in the constructor
    // delete runner and thread when it ends.
    if (m_thread->wait(QDeadlineTimer(waitMs))) {
        delete m_thread.get();
        return;
    }
    qCWarning(lcNetwork).noquote() << "the router has not answered within" << waitMs
                                   << "ms; its last requests are left to end on their own";
}

int RouterThread::exitWaitMs() const
{
    // Example: two unfinished jobs of 1500 ms give 500 + 3000 = 3500 ms; ten such jobs would give
    // 15500, capped to 10000.
    return std::min(QuitMs + m_queuedMs->load(), MaxExitWaitMs);
}

void RouterThread::run(int expectedMs, Job job, Then then)
{
    const quint64 id = m_nextId++;
    m_waiting.emplace(id, std::move(then));
    *m_queuedMs += expectedMs;
    QMetaObject::invokeMethod(
        m_runner,
        [runner = m_runner, id, job = std::move(job), queued = m_queuedMs, expectedMs] {
            runner->execute(id, job, *queued, expectedMs);
        },
        Qt::QueuedConnection);
}

void RouterThread::onDone(quint64 id, const QString &result, const QString &why)
{
    const auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    // Moved out and erased before the call, so a continuation that calls run() again works on a
    // map without this entry.
    const Then then = std::move(found->second);
    m_waiting.erase(found);
    if (then)
        then({result, why});
}

} // namespace korvanet

#include "RouterThread.moc"
