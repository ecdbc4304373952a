#include "TestSupport.h"

#include "network/RouterThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace korvanet;
using korvanet::test::waitUntil;

namespace {

// The exit waits for what the jobs not yet ended are expected to take, never more than 10 s.
TEST(RouterThread, ExitWaitIsWhatTheQueuedJobsTakeAtMostTenSeconds)
{
    const struct
    {
        const char *name;
        std::vector<int> expectedMs;
        int waitMs;
    } cases[] = {
        {"nothing queued", {}, 500},
        {"one job", {3000}, 3500},
        {"two jobs", {3000, 6500}, 10000},
        {"more than ten seconds", {5000, 5000, 5000}, 10000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RouterThread router;
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        for (const int ms : c.expectedMs)
            router.run(ms, [released] {
                released.wait();
                return RouterThread::Answer{"Success", {}};
            });
        EXPECT_EQ(router.exitWaitMs(), c.waitMs);

        release.set_value();
        ASSERT_TRUE(waitUntil([&] { return router.pending() == 0; }));
        EXPECT_EQ(router.exitWaitMs(), RouterThread::QuitMs);
    }
}

// Work beyond the old fixed 3 s is still waited for when it was expected to take that long.
TEST(RouterThread, ExitLetsTheQueuedJobsEnd)
{
    auto ended = std::make_shared<std::atomic<int>>(0);
    {
        RouterThread router;
        for (int i = 0; i < 2; ++i)
            router.run(2500, [ended] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2000)); // a slow router
                ++*ended;
                return RouterThread::Answer{"Success", {}};
            });
    }
    EXPECT_EQ(ended->load(), 2);
}

} // namespace
