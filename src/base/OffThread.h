#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace korvanet {

// Runs `work` (disk work: a folder listing, an unlink, an open) on a thread of the
// global pool and hands its result to `done` on the main thread, so a slow disk never
// holds up the main thread. `done` is dropped when `context` is gone by then.
template <class Work, class Done>
void runOffThread(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work &>;
    struct Job
    {
        Work work;
        Done done;
        QPointer<QObject> guard; // made here, read on the main thread only
    };
    // Shared, so a result that only moves (an open file) needs no copyable callable.
    auto job = std::make_shared<Job>(Job{std::move(work), std::move(done), QPointer<QObject>(context)});
    QThreadPool::globalInstance()->start([job] {
        auto result = std::make_shared<Result>(job->work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job, result] {
                if (job->guard)
                    job->done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace korvanet
