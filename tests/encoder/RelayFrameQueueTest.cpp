// The relay's queue while its server is away: frames are aged by when they arrived,
// so a new encoding run, whose timestamps start at 0 again, never makes the old
// frames look young.
#include "encoder/RelayFrameQueue.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvanet;
using namespace std::chrono_literals;

namespace {

// One MP3 frame at 128 kbps and 44.1 kHz: 418 bytes every 26 ms.
constexpr qsizetype FrameBytes = 418;
constexpr auto FrameTime = 26ms;
// The most frames MaxAge holds, with the newest.
constexpr qsizetype MostFrames = RelayFrameQueue::MaxAge / FrameTime + 1;

StreamPage frameAt(qint64 timeMs, qsizetype bytes = FrameBytes)
{
    return {std::make_shared<const QByteArray>(bytes, 'x'), timeMs};
}

struct Runs
{
    const char *name;
    // Each run's length; a run's timestamps start at `firstMs`.
    std::vector<std::chrono::seconds> lengths;
    qint64 firstMs = 0;
};

void PrintTo(const Runs &runs, std::ostream *out)
{
    *out << runs.name;
}

class RelayFrameQueueRuns : public ::testing::TestWithParam<Runs>
{
};

TEST_P(RelayFrameQueueRuns, HoldsFiveSecondsWhateverTheTimestamps)
{
    RelayFrameQueue queue;
    RelayFrameQueue::TimePoint arrival{};
    qsizetype most = 0;
    for (const std::chrono::seconds length : GetParam().lengths) {
        const auto frames = length / FrameTime;
        for (qint64 i = 0; i < frames; ++i) {
            queue.push(frameAt(GetParam().firstMs + i * FrameTime.count()), arrival);
            arrival += FrameTime;
            most = std::max(most, queue.bytes());
            ASSERT_LE(qsizetype(queue.size()), MostFrames) << "after " << i << " frames of a run";
        }
    }
    EXPECT_LE(most, MostFrames * FrameBytes);
    EXPECT_EQ(qsizetype(queue.size()), MostFrames) << "the newest five seconds stay";
}

INSTANTIATE_TEST_SUITE_P(
    RelayFrameQueue, RelayFrameQueueRuns,
    ::testing::Values(Runs{"OneRun", {60s}}, Runs{"ARestartAfterAMinute", {60s, 60s}},
                      Runs{"ARestartWithinTheAge", {3s, 60s}}, Runs{"ManyShortRuns", {2s, 2s, 2s, 2s, 2s, 2s, 30s}},
                      Runs{"TimestampsFarAhead", {10s, 10s}, 3'600'000}),
    [](const ::testing::TestParamInfo<Runs> &info) { return std::string(info.param.name); });

TEST(RelayFrameQueue, FramesThatArriveAtOnceAreBoundedByBytes)
{
    RelayFrameQueue queue;
    const RelayFrameQueue::TimePoint now{};
    for (int i = 0; i < 5000; ++i)
        queue.push(frameAt(i), now);
    EXPECT_LE(queue.bytes(), RelayFrameQueue::MaxBytes);
    EXPECT_GT(queue.bytes(), RelayFrameQueue::MaxBytes - FrameBytes);
    // Bigger than the bound on its own: the newest frame is kept all the same.
    queue.push(frameAt(5000, RelayFrameQueue::MaxBytes + 1), now);
    ASSERT_EQ(queue.size(), 1u);
    const std::deque<StreamPage> taken = queue.takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().timeMs, 5000);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0);
}

TEST(RelayFrameQueue, TakesOldestFirst)
{
    RelayFrameQueue queue;
    RelayFrameQueue::TimePoint arrival{};
    for (const qint64 timeMs : {900, 0, 26}) { // a run restart in between
        queue.push(frameAt(timeMs), arrival);
        arrival += FrameTime;
    }
    const std::deque<StreamPage> taken = queue.takeAll();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].timeMs, 900);
    EXPECT_EQ(taken[1].timeMs, 0);
    EXPECT_EQ(taken[2].timeMs, 26);
}

} // namespace
