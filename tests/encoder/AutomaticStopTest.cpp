// The automatic stop's countdown, timed on the real event loop. No encoder runs: the
// count of listeners is 0 from the first tick on, so each run stops after the two
// intervals and never before. A busy machine only makes a stop late, so lateness is
// bounded by what would be the program's own fault: a further tick.
#include "TestSupport.h"

#include "base/Clock.h"
#include "app/EncodingRun.h"
#include "settings/SettingsStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace korvanet;
using namespace korvanet::test;

namespace {

constexpr int ClientCountMs = 2000;
constexpr int CloseEncodeMs = 20000;
// Timer and stopwatch read the same monotonic clock; this is their rounding only.
constexpr int RoundingMs = 5;

struct TimedRun
{
    std::unique_ptr<EncodingRun> run;
    QElapsedTimer sinceArmed;
    qint64 stoppedAfterMs = -1;
};

} // namespace

// Coarse timers end a countdown anywhere within 5% of its interval, early as well as
// late, aligned to the clock's whole seconds; of runs armed a quarter second apart
// some would stop early then.
TEST(AutomaticStop, StopsOnTimeWhateverTheMomentItWasArmed)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    const EncoderComponent component(settings);
    ScriptedUi ui;
    const Clock clock;
    std::array<TimedRun, 4> runs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        TimedRun &timed = runs[i];
        timed.run = std::make_unique<EncodingRun>(settings, component, ui, clock);
        timed.run->SetTimerIntervals(ClientCountMs, CloseEncodeMs);
        QObject::connect(timed.run.get(), &EncodingRun::encodingStateChanged, [&timed](bool onAir) {
            if (!onAir && timed.stoppedAfterMs < 0)
                timed.stoppedAfterMs = timed.sinceArmed.elapsed();
        });
        QTimer::singleShot(int(i) * 250, Qt::PreciseTimer, [&timed] {
            timed.sinceArmed.start();
            timed.run->EnableClientCount();
        });
    }
    const int expected = ClientCountMs + CloseEncodeMs;
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(runs.begin(), runs.end(), [](const TimedRun &t) { return t.stoppedAfterMs >= 0; });
        },
        expected + 5000));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(runs[i].stoppedAfterMs, expected - RoundingMs) << "stopped early";
        EXPECT_LT(runs[i].stoppedAfterMs, expected + ClientCountMs) << "stopped a tick late";
        EXPECT_FALSE(runs[i].run->timClientCount().isActive());
        EXPECT_FALSE(runs[i].run->timCloseEncode().isActive());
    }
}
