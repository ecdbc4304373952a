#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QThread;

namespace korvanet {

// Runs the router dialogue on a thread of its own, one job at a time in the order
// given, so a router that takes seconds to answer (or none at all) never holds up
// the main thread. Created, called and destroyed on the main thread.
class RouterThread : public QObject
{
    Q_OBJECT
public:
    // A job's result ("Success", "Failed", a list) and, on failure, why.
    struct Answer
    {
        QString result;
        QString why;
    };
    // Runs on the router thread; must hold copies only, never main-thread objects.
    using Job = std::function<Answer()>;
    // Runs on the main thread with the job's answer.
    using Then = std::function<void(const Answer &answer)>;

    explicit RouterThread(QObject *parent = nullptr);
    // Lets the jobs already given finish (a removal at exit), waiting exitWaitMs().
    ~RouterThread() override;

    // `expectedMs`: how long the job takes when the router answers.
    void run(int expectedMs, Job job, Then then = {});
    // Jobs given whose result has not come back yet.
    int pending() const { return int(m_waiting.size()); }
    // What the jobs not yet ended are expected to take and the thread's own end, at
    // most MaxExitWaitMs: a router that does not answer must not hold up the exit for long.
    int exitWaitMs() const;

    static constexpr int QuitMs = 500;
    static constexpr int MaxExitWaitMs = 10000;

private:
    class Runner;
    void onDone(quint64 id, const QString &result, const QString &why);

    QPointer<QThread> m_thread;
    Runner *m_runner = nullptr;
    quint64 m_nextId = 0;
    std::map<quint64, Then> m_waiting;
    // Shared with the jobs, which take off their own share when they end.
    std::shared_ptr<std::atomic<int>> m_queuedMs = std::make_shared<std::atomic<int>>(0);
};

} // namespace korvanet
