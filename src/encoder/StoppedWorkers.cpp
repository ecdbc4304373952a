#include "encoder/StoppedWorkers.h"

#include <algorithm>

namespace korvanet {

StoppedWorkers::~StoppedWorkers()
{
    for (Worker &worker : m_workers)
        worker.thread.join();
}

void StoppedWorkers::keep(std::thread worker, std::shared_ptr<const std::atomic<bool>> ended)
{
    joinEnded();
    m_workers.push_back({std::move(worker), std::move(ended)});
}

void StoppedWorkers::joinEnded()
{
    // An ended worker has only its return left: the join is immediate.
    std::erase_if(m_workers, [](Worker &worker) {
        if (!worker.ended->load())
            return false;
        worker.thread.join();
        return true;
    });
}

} // namespace korvanet
