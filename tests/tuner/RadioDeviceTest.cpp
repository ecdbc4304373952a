/*
 * Runs RadioDevice through TunerBench, which builds fake hidraw nodes with chosen USB ids and
 * report descriptors and records the bytes written to each. The tests cover how the descriptor's
 * report length cuts a command and which node is picked among several. They also check that a
 * receiver attached later is found once the search pause is over, and that nodes whose report is
 * too long or that cannot be opened are passed over.
 */
#include "TunerBench.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::hex;
using korvanet::test::TunerBench;

namespace {

// Sixteen distinct bytes, so each written report shows where the command was cut. The expected
// reports start with a 00 report id byte.
const RadioCommand Sixteen = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");

} // namespace

// Traced: the SHARK descriptor gives 7 bytes, written as 00 and command bytes 01 to 06, while the
// Radio Mate's 17 bytes hold all sixteen.
TEST(RadioDevice, ReportLengthFromTheDescriptorCutsTheCommandBuffer)
{
    const struct
    {
        QByteArray descriptor;
        const char *report;
    } cases[] = {
        {test::SharkDescriptor, "00 01 02 03 04 05 06"},
        {test::Shark2Descriptor, "00 01 02 03 04 05 06 07"},
        {test::RadioMateDescriptor, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
    };
    for (const auto &c : cases) {
        TunerBench bench;
        bench.tree.addHidraw(0, SharkIds, c.descriptor);
        bench.tuner->device().SendRadioCommand(Sixteen);
        ASSERT_TRUE(bench.settle());
        EXPECT_EQ(bench.tree.written(0), hex(c.report));
    }
}

TEST(RadioDevice, SixByteCommandAfterSixteenKeepsTheRest)
{
    TunerBench bench;
    bench.setVersion(QStringLiteral("RM"));
    bench.setPreset(QStringLiteral("FM4"), QStringLiteral("95.8"));
    bench.tree.addHidraw(0, RadioMateIds, test::RadioMateDescriptor);
    bench.tuner->TunePreset(QStringLiteral("FM4")); // last command: 50 02 00 00 22 01 … 8B

    // A model changed later does not reopen the device; its commands go to the one open.
    bench.setVersion(QStringLiteral("1"));
    bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());

    const QList<QByteArray> reports = bench.tree.reports(0, 17);
    // Seven reports come from the FM4 tune and the eighth from the indicator. It keeps the open
    // node's 17-byte length, and its last byte 8B is left over from the tune's final command,
    // because the shorter command overwrites only the front of the buffer.
    ASSERT_EQ(reports.size(), 8);
    EXPECT_EQ(reports.last(), hex("00 A0 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 8B"));
    EXPECT_EQ(bench.tuner->device().CommandBuffer()[15], 0x8B);
}

// No version is set, so SHARK ids are wanted. hidraw0 has other ids, hidraw1 has Radio Mate ids,
// and hidraw2 is the first match. hidraw10 stays untouched because nodes are tried in numeric
// order, not in the text order that would put it before hidraw2.
TEST(RadioDevice, MatchingDeviceAfterANonMatchingOne)
{
    TunerBench bench;
    bench.tree.addHidraw(0, {0x046D, 0xC52B}, test::SharkDescriptor);
    bench.tree.addHidraw(1, RadioMateIds, test::RadioMateDescriptor);
    bench.tree.addHidraw(2, SharkIds, test::SharkDescriptor);
    bench.tree.addHidraw(10, SharkIds, test::SharkDescriptor); // numbered after hidraw2

    bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());

    EXPECT_TRUE(bench.tree.written(0).isEmpty());
    EXPECT_TRUE(bench.tree.written(1).isEmpty());
    EXPECT_EQ(bench.tree.written(2), hex("00 A0 FF 00 00 00 00"));
    EXPECT_TRUE(bench.tree.written(10).isEmpty());
}

TEST(RadioDevice, DeviceAttachedBetweenTwoCommandsIsFoundByTheSecond)
{
    TunerBench bench;
    bench.setPreset(QStringLiteral("AM4"), QStringLiteral("1134"));
    bench.tuner->TunePreset(QStringLiteral("AM4"));
    ASSERT_TRUE(bench.settle());
    EXPECT_FALSE(bench.tuner->device().DeviceFound());
    EXPECT_EQ(bench.tuner->CurrentPresetIndex(), 3);

    bench.tree.addHidraw(0, SharkIds, test::SharkDescriptor);
    // Without waiting out the pause, the second tune would not search again and so would not find
    // the new node.
    bench.waitOutSearchPause();
    bench.tuner->TunePreset(QStringLiteral("AM4"));
    ASSERT_TRUE(bench.settle());

    EXPECT_TRUE(bench.tuner->device().DeviceFound());
    EXPECT_EQ(bench.tree.written(0), hex("00 C0 12 06 30 00 00"));
}

TEST(RadioDevice, OutputReportLongerThanSeventeenBytesIsRefused)
{
    TunerBench bench;
    bench.tree.addHidraw(0, SharkIds, test::vendorDescriptor(32));
    test::LogCapture log("tuner");

    bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());

    EXPECT_TRUE(bench.tree.written(0).isEmpty());
    EXPECT_FALSE(bench.tuner->device().DeviceFound());
    // 32 data bytes plus the report id byte make 33, more than the seventeen the test allows. The
    // node is therefore refused, and the refusal is logged exactly once.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("33 bytes")).size() == 1)
        << log.lines().join(u'\n').toStdString();

    // A receiver that fits is still found behind it.
    bench.tree.addHidraw(1, SharkIds, test::SharkDescriptor);
    bench.waitOutSearchPause();
    bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());
    EXPECT_EQ(bench.tree.written(1), hex("00 A0 FF 00 00 00 00"));
}

TEST(RadioDevice, UnreadableNodeIsPassedOver)
{
    TunerBench bench;
    bench.tree.addHidraw(0, SharkIds, test::SharkDescriptor);
    bench.tree.addHidraw(1, SharkIds, test::SharkDescriptor);
    // Deleting the fake node file makes it fail to open, and the search moves on to hidraw1.
    QFile::remove(bench.root.filePath(QStringLiteral("dev/hidraw0")));

    bench.tuner->IndicatorOn();
    ASSERT_TRUE(bench.settle());

    EXPECT_EQ(bench.tree.written(1), hex("00 A0 FF 00 00 00 00"));
}

TEST(RadioDevice, ClosedAtExitDropsLaterCommands)
{
    TunerBench bench;
    bench.tree.addHidraw(0, SharkIds, test::SharkDescriptor);
    bench.tuner->IndicatorOn();
    bench.tuner->CloseRadioDevice();
    // This is given after the close, so only the IndicatorOn report reaches the node.
    bench.tuner->IndicatorOff();
    ASSERT_TRUE(bench.settle());
    EXPECT_EQ(bench.tree.written(0), hex("00 A0 FF 00 00 00 00"));

    TunerBench never;
    never.tuner->CloseRadioDevice(); // harmless when nothing was opened
}
