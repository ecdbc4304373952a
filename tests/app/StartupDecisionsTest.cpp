/*
 * Tests the start-up decisions as plain functions, with no core or window: reading a stored window
 * coordinate, choosing the receiver model and its FM range note, choosing the capture device,
 * building the address label, composing the lines a headless first start prints, and quoting a
 * path as a shell word. Most tests run a table of inputs and compare the exact value or string
 * returned, with the input streamed after each check so a failing row names itself.
 */
#include "app/Captions.h"
#include "encoder/AudioDeviceList.h"
#include "app/StartupDecisions.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

using namespace korvanet;

TEST(StartupDecisions, StoredPositionAppliesOnlyWhenGreaterThanZero)
{
    // Empty, zero, negative and non-numeric text all give the default 1200; "1234.5" is cut to
    // 1234, and the spaces around " 900 " do not stop it from parsing.
    const struct { const char *stored; int expected; } cases[] = {
        {"", 1200}, {"0", 1200}, {"-300", 1200}, {"abc", 1200},
        {"1500", 1500}, {"1234.5", 1234}, {" 900 ", 900},
    };
    for (const auto &c : cases)
        EXPECT_EQ(positionCoordinate(QString::fromLatin1(c.stored), 1200), c.expected) << c.stored;
}

TEST(StartupDecisions, ReceiverModelFromVersionAndDevice)
{
    // A stored version decides first: "1" gives the white model, while "2" and "RM" give the wide
    // range. With no version, the device name decides, case-sensitively. An unrecognised "9" with
    // "RadioSHARK" also gives the white model.
    const struct { const char *version; const char *device; QString model; QString note; } cases[] = {
        {"1", "x", caption::ModelWhite, caption::FmRangeWhite},
        {"2", "x", caption::ModelBlack, caption::FmRangeWide},
        {"RM", "x", caption::ModelRadioMate, caption::FmRangeWide},
        {"", "RadioSHARK", caption::ModelWhite, caption::FmRangeWhite},
        {"", "radioSHARK", caption::ModelBlack, caption::FmRangeWide},
        {"", "Default_Audio_Device", caption::ModelBlack, caption::FmRangeWide},
        {"9", "RadioSHARK", caption::ModelWhite, caption::FmRangeWhite},
    };
    for (const auto &c : cases) {
        const ReceiverModel choice = chooseModel(QString::fromLatin1(c.version), QString::fromLatin1(c.device));
        EXPECT_EQ(caption::modelCaption(choice), c.model) << c.version << " " << c.device;
        EXPECT_EQ(caption::fmRangeNote(choice), c.note) << c.version << " " << c.device;
    }
}

TEST(StartupDecisions, AudioDeviceChoice)
{
    const QStringList devices = {"Default_Audio_Device",
                                 "alsa_input.usb-Griffin_RadioSHARK-00.analog-stereo",
                                 "alsa_input.pci-0000_00_1b.0.analog-stereo"};
    const QString fallback = DefaultAudioDeviceName;
    // A stored name always wins.
    EXPECT_EQ(chooseAudioDevice(devices, "hw:1", "", fallback), "hw:1");
    // Otherwise the receiver's device by its selection text; case-sensitive, last match wins.
    EXPECT_EQ(chooseAudioDevice(devices, "", "", fallback), "RadioSHARK");
    // These two lists hold the same names in opposite orders, and each result is the spelling that
    // comes last.
    EXPECT_EQ(chooseAudioDevice({"a radioSHARK", "b RadioSHARK"}, "", "", fallback), "RadioSHARK");
    EXPECT_EQ(chooseAudioDevice({"b RadioSHARK", "a radioSHARK"}, "", "", fallback), "radioSHARK");
    // Upper case matches neither spelling, so the fallback comes back.
    EXPECT_EQ(chooseAudioDevice({"RADIOSHARK"}, "", "", fallback), fallback);
    // With "VISTA" as the third argument, the result is the whole list entry holding the
    // receiver's name rather than the bare selection text.
    EXPECT_EQ(chooseAudioDevice(devices, "", "VISTA", fallback), devices[1]);
}

TEST(StartupDecisions, AddressLabels)
{
    EXPECT_EQ(addressLabel("192.168.1.5", "3031", "Failed"), "http://192.168.1.5:3031");
    // Port 80 is left out of the address.
    EXPECT_EQ(addressLabel("192.168.1.5", "80", "Failed"), "http://192.168.1.5");
    // An address equal to the failure text, or an empty one, gives the unavailable caption instead
    // of an address.
    EXPECT_EQ(addressLabel("Failed", "3031", "Failed"), caption::AddressUnavailable);
    EXPECT_EQ(addressLabel("", "3031", "Error"), caption::AddressUnavailable);
}

// The line a headless first start prints with the password it made: the command
// that sets another comes first, the hand edit of setting.ini only after it.
TEST(StartupDecisions, NewPasswordLineNamesSetPasswordFirst)
{
    const QString line = newPasswordLine("radio", "Abc23def45GH", "/var/lib/korvanet",
                                         "/var/lib/korvanet/setting.ini");
    EXPECT_EQ(line,
              "first start without a window: the web pages ask for user \"radio\" and password \"Abc23def45GH\". "
              "This is the only time the password is shown; only its hash is stored. To choose another, run "
              "korvanet --home /var/lib/korvanet --set-password and restart Korvanet (or stop Korvanet, write "
              "Pass=<new password> under [Auth] in /var/lib/korvanet/setting.ini and start it again).");
    // Both substrings are searched so that the order, the command before the hand edit, is checked
    // apart from the exact wording.
    const qsizetype command = line.indexOf("korvanet --home /var/lib/korvanet --set-password");
    ASSERT_GE(command, 0);
    EXPECT_LT(command, line.indexOf("Pass="));
}

TEST(StartupDecisions, KeptPasswordLineShowsNoPasswordAndNamesSetPassword)
{
    // The path with a space is quoted inside the command but shown bare where it is only read.
    EXPECT_EQ(keptPasswordLine("listener", "/srv/my radio", "/srv/my radio/setting.ini"),
              "first start without a window: the web pages ask for user \"listener\" and the password "
              "/srv/my radio/setting.ini held before this start. To choose another, run "
              "korvanet --home '/srv/my radio' --set-password and restart Korvanet.");
}

TEST(StartupDecisions, KeptValuesLineListsTheKeys)
{
    // No kept keys gives an empty string.
    EXPECT_EQ(keptValuesLine({}, "/h/setting.ini"), QString());
    EXPECT_EQ(keptValuesLine({"[Auth] Pass", "[UPnP] Active"}, "/h/setting.ini"),
              "first start: /h/setting.ini already holds [Auth] Pass, [UPnP] Active; these values are kept and "
              "only what is missing is filled in");
}

TEST(StartupDecisions, ShellWords)
{
    const struct { const char *text; const char *word; } cases[] = {
        {"/var/lib/korvanet", "/var/lib/korvanet"},
        {"/home/a.b/k-1_2", "/home/a.b/k-1_2"},
        {"/srv/my radio", "'/srv/my radio'"},
        {"/srv/it's", "'/srv/it'\\''s'"},
        {"/srv/$HOME", "'/srv/$HOME'"},
        {"", "''"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shellWord(QString::fromUtf8(c.text)), QString::fromUtf8(c.word)) << c.text;
}
