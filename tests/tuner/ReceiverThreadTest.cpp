// The receiver on its own thread: commands keep their order, a missing receiver
// is not searched for at every command, and the exit does not wait for a receiver
// that hangs.
#include "TunerBench.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::hex;
using korvanet::test::TunerBench;

namespace {

const QByteArray LampOn = hex("00 A0 FF 00 00 00 00");
const QByteArray LampOff = hex("00 A0 00 00 00 00 00");

// The tuner's debug lines (one per search) while it lives; the program's log
// handler leaves debug lines out.
class TunerDebugLines
{
public:
    TunerDebugLines() { s_previous = QLoggingCategory::installFilter(filter); }
    ~TunerDebugLines() { QLoggingCategory::installFilter(s_previous); }
    TunerDebugLines(const TunerDebugLines &) = delete;
    TunerDebugLines &operator=(const TunerDebugLines &) = delete;

private:
    static void filter(QLoggingCategory *category)
    {
        if (s_previous)
            s_previous(category);
        // By name: the filter may run inside the category's first construction.
        if (qstrcmp(category->categoryName(), "tuner") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static inline QLoggingCategory::CategoryFilter s_previous = nullptr;
};

} // namespace

TEST(ReceiverThread, TunesGivenDuringASlowWriteComeOutInOrder)
{
    TunerBench bench;
    bench.setPreset(QStringLiteral("FM1"), QStringLiteral("83.6"));
    bench.setPreset(QStringLiteral("AM2"), QStringLiteral("693"));
    bench.setPreset(QStringLiteral("FM3"), QStringLiteral("86.3"));
    bench.tree.addHidraw(0, SharkIds, test::SharkDescriptor);
    test::SlowHidrawNode receiver(bench.root.path(), 0);
    bench.tuner->IndicatorOn(); // opens the receiver
    ASSERT_TRUE(bench.settle());

    std::vector<int> shown;
    QObject::connect(bench.tuner.get(), &Tuner::playerStateChanged,
                     [&] { shown.push_back(bench.tuner->CurrentPresetIndex()); });
    std::vector<CommandOutcome> outcomes;
    QObject::connect(&bench.tuner->device(), &RadioDevice::commandDone,
                     [&](CommandOutcome outcome) { outcomes.push_back(outcome); });

    receiver.stall(1000);
    for (const char *key : {"FM1", "AM2", "FM3"})
        bench.tuner->TunePreset(QLatin1String(key));

    // All three were taken, and the player showed each in turn, while the
    // receiver still held the first report.
    EXPECT_FALSE(receiver.released()) << "a tune waited for the receiver";
    EXPECT_EQ(shown, (std::vector<int>{8, 1, 10}));
    EXPECT_TRUE(outcomes.empty());

    ASSERT_TRUE(bench.settle());
    EXPECT_EQ(outcomes, std::vector<CommandOutcome>(3, CommandOutcome::Written));
    EXPECT_EQ(receiver.written(), LampOn + hex("00 C0 02 1D 78 00 00") // FM1 83.6
                                      + hex("00 C0 12 04 77 00 00") // AM2 693 + 450
                                      + hex("00 C0 02 1E 50 00 00")); // FM3 86.3
    EXPECT_EQ(bench.tuner->device().CommandBuffer()[3], 0x50);
}

TEST(ReceiverThread, SearchesAtMostEveryTwoSecondsWhileNoneIsAttached)
{
    TunerBench bench;
    const TunerDebugLines debug;
    const test::LogCapture log("tuner");
    const QString search = QStringLiteral("searching for a receiver 077d:627a");
    std::vector<CommandOutcome> outcomes;
    QObject::connect(&bench.tuner->device(), &RadioDevice::commandDone,
                     [&](CommandOutcome outcome) { outcomes.push_back(outcome); });

    bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());
    // Attached just after a search that found nothing: the commands within the
    // pause do not look again, so they do not find it either.
    bench.tree.addHidraw(0, SharkIds, test::SharkDescriptor);
    for (int i = 0; i < 5; ++i)
        bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());

    EXPECT_EQ(log.count(search), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(outcomes, std::vector<CommandOutcome>(6, CommandOutcome::NoReceiver));
    EXPECT_FALSE(bench.tuner->device().DeviceFound());
    EXPECT_TRUE(bench.tree.written(0).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("commands are dropped until one is")), 1);

    bench.waitOutSearchPause();
    bench.tuner->IndicatorOff();
    ASSERT_TRUE(bench.settle());

    EXPECT_EQ(log.count(search), 2);
    EXPECT_EQ(outcomes.back(), CommandOutcome::Written);
    EXPECT_TRUE(bench.tuner->device().DeviceFound());
    EXPECT_EQ(bench.tree.written(0), LampOff);
}

// Closing at exit keeps what was given before the close, drops what comes after,
// and the tuner goes away while the receiver still hangs in a write.
TEST(ReceiverThread, ExitDoesNotWaitForAReceiverThatHangs)
{
    auto bench = std::make_unique<TunerBench>();
    bench->tree.addHidraw(0, SharkIds, test::SharkDescriptor);
    test::SlowHidrawNode receiver(bench->root.path(), 0);
    bench->tuner->IndicatorOn();
    ASSERT_TRUE(bench->settle());

    receiver.stall(3000);
    QElapsedTimer exit;
    exit.start();
    bench->tuner->IndicatorOff(); // hangs in the write
    bench->tuner->IndicatorOn();  // waits behind it
    bench->tuner->CloseRadioDevice();
    bench->tuner->IndicatorOff(); // dropped
    bench->tuner.reset();
    const qint64 exitMs = exit.elapsed();

    EXPECT_FALSE(receiver.released());
    EXPECT_LT(exitMs, RadioDevice::ExitWaitMs + 500) << "the exit waited for the receiver";
    // The left thread finishes on its own once the receiver takes the write.
    ASSERT_TRUE(test::waitUntil([&] { return receiver.released(); }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return receiver.written().size() == 3 * LampOn.size(); }));
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(receiver.written(), LampOn + LampOff + LampOn);
}
