#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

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
    // Lets the jobs already given finish (a removal at exit), waiting at most ExitWaitMs.
    ~RouterThread() override;

    void run(Job job, Then then = {});
    // Jobs given whose result has not come back yet.
    int pending() const { return int(m_waiting.size()); }

    // Two removals from a router that answers, and a little.
    static constexpr int ExitWaitMs = 3000;

private:
    class Runner;
    void onDone(quint64 id, const QString &result, const QString &why);

    QPointer<QThread> m_thread;
    Runner *m_runner = nullptr;
    quint64 m_nextId = 0;
    std::map<quint64, Then> m_waiting;
};

} // namespace korvanet
