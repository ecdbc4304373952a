// The libusb transport against a receiver emulated by umockdev; runs only with
// libumockdev-preload loaded (ctest sets it).
#include "usb/EmulatedUsbReceiver.h"

#include "FakeHidTree.h"
#include "TestSupport.h"
#include "settings/SettingsStore.h"
#include "tuner/Tuner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::EmulatedUsbReceiver;

namespace {

// A Tuner on the real root: with no hidraw node there, it goes over libusb.
struct UsbBench
{
    // Writes the model version and two presets, AM4 at 1134 and FM4 at 95.8. The Tuner member is
    // already constructed when these writes happen.
    explicit UsbBench(const char *version) : settings(home.path())
    {
        settings.WriteSetting(QStringLiteral("Device"), QStringLiteral("Version"),
                              QLatin1String(version));
        settings.WriteSetting(QStringLiteral("Preset"), QStringLiteral("AM4"),
                              QStringLiteral("1134"));
        settings.WriteSetting(QStringLiteral("Preset"), QStringLiteral("FM4"),
                              QStringLiteral("95.8"));
    }
    // Waits until the receiver's thread has answered every command given so far.
    bool settle()
    {
        return test::waitUntil([this] { return tuner.device().pendingCommands() == 0; });
    }
    // Order matters: members are built top to bottom, so settings gets an existing folder and the
    // Tuner gets a built SettingsStore.
    QTemporaryDir home;
    SettingsStore settings;
    Tuner tuner{settings, QStringLiteral("/")};
};

} // namespace

TEST(UsbDevice, TunesOverTheInterruptEndpointOrSetReport)
{
    // Version 2 gets a receiver without an interrupt OUT endpoint, so its report goes as
    // SET_REPORT. RM sends seven reports for one FM preset.
    const struct
    {
        const char *version;
        EmulatedUsbReceiver::Options receiver;
        const char *key;
        QStringList sent;
    } cases[] = {
        {"1", {SharkIds, test::SharkDescriptor}, "AM4", {"out 0x05 c0 12 06 30 00 00"}},
        {"2",
         {SharkIds, test::Shark2Descriptor, false},
         "AM4",
         {"set_report 0x0200 81 51 64 f3 36 00 24"}},
        {"RM",
         {RadioMateIds, test::RadioMateDescriptor},
         "FM4",
         {
             "out 0x05 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 ff",
             "out 0x05 50 03 00 00 01 40 05 00 00 00 00 00 00 00 00 67",
             "out 0x05 50 06 00 00 12 00 13 02 00 00 00 00 00 00 00 83",
             "out 0x05 50 06 00 00 12 00 13 03 00 00 00 00 00 00 00 82",
             "out 0x05 50 05 00 00 20 00 25 6c 00 00 00 00 00 00 00 00",
             "out 0x05 50 01 00 00 14 00 00 00 00 00 00 00 00 00 00 9b",
             "out 0x05 50 02 00 00 22 01 00 00 00 00 00 00 00 00 00 8b",
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // The receiver is built before the bench so the emulated device exists before the Tuner
        // starts using libusb.
        EmulatedUsbReceiver receiver(c.receiver);
        UsbBench bench(c.version);

        bench.tuner.TunePreset(QLatin1String(c.key));
        // Closing gives the interface back, which adds the release and attach events.
        bench.tuner.CloseRadioDevice();
        ASSERT_TRUE(bench.settle());

        // Each case expects the kernel driver detached, the interface claimed and the report
        // descriptor read. The model's reports come next, then the interface is released and the
        // driver reattached.
        const QStringList expected = QStringList{"detach 0", "claim 0", "descriptor 0x2200"}
            + c.sent + QStringList{"release 0", "attach 0"};
        EXPECT_EQ(receiver.events(), expected);
    }
}

TEST(UsbDevice, KeepsTheHandleAndLeavesAnUnboundInterfaceAlone)
{
    // Interrupt OUT present, no kernel driver bound, so no detach or attach is expected. Two
    // commands produce one claim, so the handle stays open between them.
    EmulatedUsbReceiver receiver({SharkIds, test::SharkDescriptor, true, false});
    UsbBench bench("1");

    bench.tuner.IndicatorOn();
    bench.tuner.IndicatorOff();
    ASSERT_TRUE(bench.settle());
    EXPECT_TRUE(bench.tuner.device().DeviceFound());
    bench.tuner.CloseRadioDevice();
    ASSERT_TRUE(bench.settle());

    EXPECT_EQ(receiver.events(),
              (QStringList{"claim 0", "descriptor 0x2200", "out 0x05 a0 ff 00 00 00 00",
                           "out 0x05 a0 00 00 00 00 00", "release 0"}));
}

TEST(UsbDevice, RefusesAnOutputReportLongerThanSeventeenBytes)
{
    // Reports of 32 bytes are refused after the descriptor is read. Nothing is sent, the interface
    // is released and the driver reattached, and no device is found.
    EmulatedUsbReceiver receiver({SharkIds, test::vendorDescriptor(32)});
    UsbBench bench("1");

    bench.tuner.IndicatorOn();
    ASSERT_TRUE(bench.settle());

    EXPECT_FALSE(bench.tuner.device().DeviceFound());
    EXPECT_EQ(receiver.events(),
              (QStringList{"detach 0", "claim 0", "descriptor 0x2200", "release 0", "attach 0"}));
}

TEST(UsbDevice, OtherIdsAreNotTouched)
{
    // A receiver with RadioMate ids while the settings name version 1. The program never opens it,
    // so no event at all is recorded.
    EmulatedUsbReceiver receiver({RadioMateIds, test::RadioMateDescriptor});
    UsbBench bench("1");

    bench.tuner.IndicatorOn();
    ASSERT_TRUE(bench.settle());

    EXPECT_FALSE(bench.tuner.device().DeviceFound());
    EXPECT_TRUE(receiver.events().isEmpty());
}
