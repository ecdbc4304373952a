/*
 * Drives Tuner::TunePreset and the indicator commands through TunerBench and compares the bytes
 * that reach the fake hidraw nodes. The model comes from the version setting: "1" or a missing
 * version selects the radio SHARK, "2" the radio SHARK 2 and "RM" the Radio Mate, each with its
 * own report length and byte layout. Further tests check each band's frequency limits and that bad
 * keys, frequencies or versions are refused with one log line and no change. They also check that
 * the player state follows each tune even without a receiver.
 */
#include "TunerBench.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::hex;
using korvanet::test::TunerBench;

namespace {

// One tune checked byte for byte. It holds the version and preset stored before the tune, the ids
// and descriptor of the fake node, and the report length used to split what the node received back
// into reports.
struct ReportCase
{
    const char *version;
    const char *key;
    const char *frequency;
    UsbIds ids;
    QByteArray descriptor;
    int reportLength;
    std::vector<const char *> reports; // report id 0 first
};

} // namespace

// Every report goes through the hidraw code into a fake dev/hidraw0.
TEST(TunePreset, ReportsOfEachModelAndBandByteForByte)
{
    // A SHARK tune is a single report, while a Radio Mate tune is a sequence of 17-byte reports:
    // six for AM1 and seven for FM4.
    const ReportCase cases[] = {
        {"1", "AM4", "1134", SharkIds, test::SharkDescriptor, 7, {"00 C0 12 06 30 00 00"}},
        {"1", "FM1", "83.6", SharkIds, test::SharkDescriptor, 7, {"00 C0 02 1D 78 00 00"}},
        {"2", "AM4", "1134", SharkIds, test::Shark2Descriptor, 8, {"00 81 51 64 F3 36 00 24"}},
        {"2", "FM1", "83.6", SharkIds, test::Shark2Descriptor, 8, {"00 81 06 85 33 04 00 28"}},
        {"RM",
         "AM1",
         "594",
         RadioMateIds,
         test::RadioMateDescriptor,
         17,
         {
             "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 FF",
             "00 50 03 00 00 01 41 05 00 00 00 00 00 00 00 00 66",
             "00 50 06 00 00 12 00 31 02 00 03 00 00 00 00 00 62",
             "00 50 06 00 00 40 00 02 52 00 00 00 00 00 00 00 00",
             "00 50 01 00 00 14 00 00 00 00 00 00 00 00 00 00 9B",
             "00 50 02 00 00 42 01 00 00 00 00 00 00 00 00 00 6B",
         }},
        {"RM",
         "FM4",
         "95.8",
         RadioMateIds,
         test::RadioMateDescriptor,
         17,
         {
             "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 FF",
             "00 50 03 00 00 01 40 05 00 00 00 00 00 00 00 00 67",
             "00 50 06 00 00 12 00 13 02 00 00 00 00 00 00 00 83",
             "00 50 06 00 00 12 00 13 03 00 00 00 00 00 00 00 82",
             "00 50 05 00 00 20 00 25 6C 00 00 00 00 00 00 00 00",
             "00 50 01 00 00 14 00 00 00 00 00 00 00 00 00 00 9B",
             "00 50 02 00 00 22 01 00 00 00 00 00 00 00 00 00 8B",
         }},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.key);
        TunerBench bench;
        bench.setVersion(QLatin1String(c.version));
        bench.setPreset(QLatin1String(c.key), QLatin1String(c.frequency));
        bench.tree.addHidraw(0, c.ids, c.descriptor);

        bench.tuner->TunePreset(QLatin1String(c.key));
        ASSERT_TRUE(bench.settle());

        QList<QByteArray> expected;
        for (const char *report : c.reports)
            expected << hex(report);
        // reports() cuts all bytes written to node 0 into pieces of reportLength, so both the
        // content and the number of reports are compared.
        EXPECT_EQ(bench.tree.reports(0, c.reportLength), expected);
    }
}

// No version is set: the Radio Mate node at hidraw0 is passed over, and the SHARK at hidraw1
// receives the same bytes that version "1" gives for FM1.
TEST(TunePreset, MissingVersionMeansTheRadioShark)
{
    TunerBench bench;
    bench.setPreset(QStringLiteral("FM1"), QStringLiteral("83.6"));
    bench.tree.addHidraw(0, RadioMateIds, test::RadioMateDescriptor);
    bench.tree.addHidraw(1, SharkIds, test::SharkDescriptor);

    bench.tuner->TunePreset(QStringLiteral("FM1"));
    ASSERT_TRUE(bench.settle());

    EXPECT_TRUE(bench.tree.written(0).isEmpty());
    EXPECT_EQ(bench.tree.written(1), hex("00 C0 02 1D 78 00 00"));
}

// FM for version "1" runs from 83.5 to 108.0, so 76.0 is refused there but accepted for "2" and
// "RM". AM runs from 530 to 1630 for each model listed.
TEST(TunePreset, BandLimitsAtTheirEdges)
{
    const struct
    {
        const char *version;
        const char *key;
        const char *frequency;
        bool sent;
    } cases[] = {
        {"1", "FM1", "83.5", true},    {"1", "FM1", "83.4", false},  {"1", "FM1", "76.0", false},
        {"1", "FM1", "108.0", true},   {"1", "FM1", "108.1", false}, {"2", "FM1", "76.0", true},
        {"2", "FM1", "75.9", false},   {"2", "FM1", "108.0", true},  {"2", "FM1", "108.1", false},
        {"RM", "FM1", "76.0", true},   {"RM", "FM1", "75.9", false}, {"RM", "FM1", "108.0", true},
        {"RM", "FM1", "108.1", false}, {"1", "AM1", "530", true},    {"1", "AM1", "529", false},
        {"1", "AM1", "1630", true},    {"1", "AM1", "1631", false},  {"2", "AM1", "1630", true},
        {"2", "AM1", "529", false},    {"RM", "AM1", "530", true},   {"RM", "AM1", "1631", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.key + " " + c.frequency);
        TunerBench bench;
        bench.setVersion(QLatin1String(c.version));
        bench.setPreset(QLatin1String(c.key), QLatin1String(c.frequency));
        const bool mate = QLatin1String(c.version) == QLatin1String("RM");
        // Every case uses the Radio Mate descriptor, so only the ids decide whether the node
        // matches the model. The check is only whether anything was written.
        bench.tree.addHidraw(0, mate ? RadioMateIds : SharkIds, test::RadioMateDescriptor);

        bench.tuner->TunePreset(QLatin1String(c.key));
        ASSERT_TRUE(bench.settle());

        EXPECT_EQ(!bench.tree.written(0).isEmpty(), c.sent);
        // FM1 is preset index 8 and AM1 is index 0. A refused tune leaves the index at -1, since
        // no earlier tune set it.
        const int index = QLatin1String(c.key) == QLatin1String("FM1") ? 8 : 0;
        EXPECT_EQ(bench.tuner->CurrentPresetIndex(), c.sent ? index : -1);
    }
}

// Covered: unknown, lowercase and empty keys, an empty, non-numeric or out-of-band frequency, and
// unknown or lowercase versions. Each case first tunes FM2, index 9, so a refused tune can be seen
// to leave that state alone.
TEST(TunePreset, BadInputSendsNothingChangesNothingAndSaysWhyOnce)
{
    const struct
    {
        const char *version;
        const char *key;
        const char *frequency; // stored under the key when it is one
    } cases[] = {
        {"1", "FM9", "83.6"}, {"1", "fm1", "83.6"}, {"1", "", "83.6"},    {"1", "FM1", ""},
        {"1", "FM1", "abc"},  {"1", "AM1", "1631"}, {"3", "FM1", "83.6"}, {"rm", "FM1", "83.6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.key + " " + c.frequency);
        TunerBench bench;
        bench.tree.addHidraw(0, SharkIds, test::SharkDescriptor);
        bench.tree.addHidraw(1, RadioMateIds, test::RadioMateDescriptor);
        bench.setPreset(QStringLiteral("FM2"), QStringLiteral("84.7"));
        bench.tuner->TunePreset(QStringLiteral("FM2")); // something to keep
        ASSERT_TRUE(bench.settle());
        const QByteArray before0 = bench.tree.written(0);
        const PlayerState player = bench.tuner->playerState();

        bench.setVersion(QLatin1String(c.version));
        // An empty key cannot be stored, so its frequency goes under FM1 instead.
        bench.setPreset(QLatin1String(c.key).isEmpty() ? QStringLiteral("FM1")
                                                       : QLatin1String(c.key),
                        QLatin1String(c.frequency));
        QSignalSpy changed(bench.tuner.get(), &Tuner::playerStateChanged);
        // Created after the good tune, so only the refused tune's log lines are counted.
        test::LogCapture log("tuner");

        bench.tuner->TunePreset(QLatin1String(c.key));
        ASSERT_TRUE(bench.settle());

        EXPECT_EQ(bench.tree.written(0), before0);
        // The Radio Mate node stays untouched, even when the bad version is "rm".
        EXPECT_TRUE(bench.tree.written(1).isEmpty());
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(bench.tuner->CurrentPresetIndex(), 9);
        EXPECT_EQ(bench.tuner->playerState().frequencyText, player.frequencyText);
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    }
}

TEST(TunePreset, RefreshesThePlayerState)
{
    TunerBench bench;
    bench.setPreset(QStringLiteral("FM3"), QStringLiteral("86.30"));
    bench.setPreset(QStringLiteral("AM2"), QStringLiteral("693"));
    EXPECT_EQ(bench.tuner->CurrentPresetIndex(), -1);

    bool selectingWhenSignalled = false;
    QObject::connect(bench.tuner.get(), &Tuner::playerStateChanged, bench.tuner.get(),
                     [&] { selectingWhenSignalled = bench.tuner->PresetSelecting(); });
    // No receiver attached: the player state changes all the same.
    bench.tuner->TunePreset(QStringLiteral("FM3"));

    const PlayerState &player = bench.tuner->playerState();
    EXPECT_EQ(player.CurrentPresetIndex, 10);
    EXPECT_EQ(player.selectedPreset, 10);
    // The stored text is shown as written, "86.30" with its trailing zero.
    EXPECT_EQ(player.frequencyText, QStringLiteral("86.30"));
    EXPECT_EQ(player.fmLampColor(), PlayerState::LampLit);
    EXPECT_EQ(player.amLampColor(), PlayerState::LampUnlit);
    EXPECT_EQ(player.unit, QStringLiteral("MHz"));
    // PresetSelecting is true while playerStateChanged is emitted and false again once TunePreset
    // returns.
    EXPECT_TRUE(selectingWhenSignalled);
    EXPECT_FALSE(bench.tuner->PresetSelecting());

    bench.tuner->TunePreset(QStringLiteral("AM2"));
    // The same reference now shows the AM2 values, so playerState() returns state that is updated
    // in place.
    EXPECT_EQ(player.CurrentPresetIndex, 1);
    EXPECT_EQ(player.amLampColor(), PlayerState::LampLit);
    EXPECT_EQ(player.fmLampColor(), PlayerState::LampUnlit);
    EXPECT_EQ(player.unit, QStringLiteral("KHz"));
}

// Versions "" and "1" give the same SHARK lamp reports and "2" gives 8-byte ones. For "RM" and the
// unknown "3", nothing reaches the node.
TEST(Indicator, CommandsByModel)
{
    const struct
    {
        const char *version;
        UsbIds ids;
        QByteArray descriptor;
        const char *on;
        const char *off;
    } cases[] = {
        {"", SharkIds, test::SharkDescriptor, "00 A0 FF 00 00 00 00", "00 A0 00 00 00 00 00"},
        {"1", SharkIds, test::SharkDescriptor, "00 A0 FF 00 00 00 00", "00 A0 00 00 00 00 00"},
        {"2", SharkIds, test::Shark2Descriptor, "00 83 FF 00 40 F3 12 00",
         "00 83 00 00 40 F3 12 00"},
        {"RM", RadioMateIds, test::RadioMateDescriptor, "", ""},
        {"3", RadioMateIds, test::RadioMateDescriptor, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        TunerBench bench;
        bench.setVersion(QLatin1String(c.version));
        bench.tree.addHidraw(0, c.ids, c.descriptor);
        bench.tuner->IndicatorOn();
        bench.tuner->IndicatorOff();
        ASSERT_TRUE(bench.settle());
        // The on report must come before the off report, in the order the calls were made.
        EXPECT_EQ(bench.tree.written(0), hex(c.on) + hex(c.off));
    }
}
