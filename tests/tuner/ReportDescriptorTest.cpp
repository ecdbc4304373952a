/*
 * Checks outputReportLength on the real model descriptors and on small hand-built ones. The result
 * is the length of the longest output report plus its report id byte. It is 0 when the descriptor
 * declares no output report and 0xFFFF when field sizes overflow.
 */
#include "FakeHidTree.h"

#include "tuner/ReportDescriptor.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::hex;

TEST(ReportDescriptor, OutputReportLengthCountsTheReportIdByte)
{
    const struct
    {
        const char *name;
        QByteArray descriptor;
        int length;
    } cases[] = {
        {"radio SHARK", test::SharkDescriptor, 7},
        {"radio SHARK 2", test::Shark2Descriptor, 8},
        {"Radio Mate", test::RadioMateDescriptor, 17},
        {"input only", hex("06 00 FF 09 01 A1 01 75 08 95 06 81 02 C0"), 0},
        {"bits round up to bytes", hex("75 01 95 0C 91 02"), 3},
        {"two-byte count", hex("75 08 96 10 00 91 02"), 17},
        {"the longest numbered report", hex("85 01 75 08 95 04 91 02 85 02 95 08 91 02"), 9},
        {"push and pop", hex("75 08 A4 75 01 95 04 91 02 75 04 95 01 91 03 B4 95 06 91 02"), 8},
        {"long item skipped", hex("FE 02 10 91 02 75 08 95 10 91 02"), 17},
        {"truncated item ends it", hex("75 08 95 06 91 02 96 10"), 7},
        {"sizes past 64 bits stay at the most", hex("77 FF FF FF FF 97 FF FF FF FF 91 02 77 00 00 00 80 95 04 91 02"),
         0xFFFF},
    };
    // The case name goes into the failure message, because the loop alone does not say which
    // descriptor failed.
    for (const auto &c : cases)
        EXPECT_EQ(outputReportLength(c.descriptor), c.length) << c.name;
}
