#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace korvanet {

// Workers of encoders stopped while their capture device still opened, and device
// listings: nobody waits for them, and each ends by itself once the sound server
// answers (or the open or listing gives up). Held here, each
// is joined once it has ended, and the last ones when this goes (the program's
// end), so that no worker outlives the program's objects. Main thread.
class StoppedWorkers
{
public:
    StoppedWorkers() = default;
    ~StoppedWorkers();
    StoppedWorkers(const StoppedWorkers &) = delete;
    StoppedWorkers &operator=(const StoppedWorkers &) = delete;

    // `ended` is set by the worker as its last step.
    void keep(std::thread worker, std::shared_ptr<const std::atomic<bool>> ended);
    // Workers kept and not yet joined.
    std::size_t count() const { return m_workers.size(); }

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> ended;
    };
    void joinEnded();

    std::vector<Worker> m_workers;
};

} // namespace korvanet
