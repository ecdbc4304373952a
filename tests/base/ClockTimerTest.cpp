// Waits on the program's clock: a held clock ends them when it is moved past them,
// the system's clock when the time has come.
#include "TestSupport.h"

#include "base/Clock.h"
#include "base/ClockTimer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace korvanet;
using korvanet::test::waitUntil;

namespace {

// A fixed start time for held clocks, so the ticks depend only on how far each test moves the
// clock.
const QDateTime Noon(QDate(2026, 12, 13), QTime(12, 0));

} // namespace

TEST(ClockTimer, AHeldClockEndsAWaitWhenMovedPastIt)
{
    // Both cases run the same steps. After the first tick at 10 s, a 60 s jump gives a repeating
    // timer one more tick (2 in all) and a single shot none (1 in all).
    const struct
    {
        const char *name;
        bool singleShot;
        int ticksAfterTwoIntervals;
    } cases[] = {{"single shot", true, 1}, {"repeating", false, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clock clock;
        clock.setNow(Noon);
        ClockTimer timer(clock);
        timer.setSingleShot(c.singleShot);
        int ticks = 0;
        QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
        timer.start(10000);
        EXPECT_TRUE(timer.isActive());

        // 9999 ms leaves the wait 1 ms short. The next 1 ms lands exactly on 10000 ms, which shows
        // the tick comes at the deadline itself.
        clock.advanceMs(9999);
        EXPECT_EQ(ticks, 0);
        clock.advanceMs(1);
        EXPECT_EQ(ticks, 1);
        EXPECT_EQ(timer.isActive(), !c.singleShot);
        // A jump over several intervals is one tick, as for a timer kept waiting.
        clock.advance(60);
        EXPECT_EQ(ticks, c.ticksAfterTwoIntervals);

        // After stop, moving the clock another 60 s adds no tick, and the timer reports inactive.
        timer.stop();
        clock.advance(60);
        EXPECT_EQ(ticks, c.ticksAfterTwoIntervals);
        EXPECT_FALSE(timer.isActive());
    }
}

TEST(ClockTimer, ASingleShotIsDroppedWithItsContext)
{
    Clock clock;
    clock.setNow(Noon);
    int calls = 0;
    auto context = std::make_unique<QObject>();
    // Two single shots on one context both fire at 5 s, and neither fires again when the clock
    // reaches 10 s.
    ClockTimer::singleShot(clock, 5000, context.get(), [&] { ++calls; });
    ClockTimer::singleShot(clock, 5000, context.get(), [&] { ++calls; });
    clock.advance(5);
    EXPECT_EQ(calls, 2);
    clock.advance(5);
    EXPECT_EQ(calls, 2);

    ClockTimer::singleShot(clock, 5000, context.get(), [&] { ++calls; });
    // Destroying the context before its 5 s deadline drops the pending single shot, so calls stays
    // at 2.
    context.reset();
    clock.advance(5);
    EXPECT_EQ(calls, 2);
}

TEST(ClockTimer, TheSystemClockEndsAWaitByItself)
{
    // No setNow here, so nothing moves the clock by hand. The 20 ms wait can only end as real time
    // passes.
    Clock clock;
    ClockTimer timer(clock);
    timer.setSingleShot(true);
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }));
    EXPECT_FALSE(timer.isActive());
}
