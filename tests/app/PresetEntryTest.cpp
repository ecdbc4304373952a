/*
 * Tests typing into the preset boxes. Each entry is checked against the band limits of the
 * receiver model shown on the panel. A refused entry brings back the stored preset and shows
 * exactly one warning, while an accepted entry is normalised. The tests also check that ReadPreset
 * reloads the stored values without touching the apply button, and that station names round-trip
 * through settings with a single changed signal. Each enter() builds a fresh reader and
 * PresetEntry over the same temporary store, so cases do not share state except through the panel.
 */
#include "TestSupport.h"

#include "app/Captions.h"
#include "app/SettingsPanel.h"
#include "app/PresetEntry.h"
#include "app/StationNames.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

using namespace korvanet;
using korvanet::test::ScriptedUi;

namespace {

class PresetEntryTest : public ::testing::Test
{
protected:
    // Every SettingsStore from store() reads and writes this folder, so each test starts from its
    // own settings.
    QTemporaryDir dir;
    ScriptedUi ui;
    SettingsPanel panel;

    // A new store over the same folder on each call, so a value written through one is read by the
    // next.
    SettingsStore store() const { return SettingsStore(dir.path()); }

    void SetUp() override
    {
        store().WriteSetting("UPnP", "Active", "0");
        // As the cases show, box 1 holds AM2, box 8 holds FM1 and box 10 holds FM3; these stored
        // values are what a refused entry restores.
        store().WriteSetting("Preset", "AM2", "693");
        store().WriteSetting("Preset", "FM1", "83.6");
        store().WriteSetting("Preset", "FM3", "86.3");
    }

    // Types `text` into box `index` with `model` shown and leaves the box.
    QString enter(int index, ReceiverModel model, const QString &text)
    {
        const SettingsStore settings = store();
        const SettingsReader reader(settings);
        PresetEntry entry(reader, panel, ui);
        // The model is set before the box is left, because the limits checked are those of the
        // model shown at that moment.
        panel.model = model;
        entry.Text1_Change(index, text);
        // Refusal and normalisation are both observed only after the box loses focus.
        entry.Text1_LostFocus(index);
        return panel.presets[size_t(index)];
    }
};

// One typed entry with its expected outcome.
struct Case
{
    int index;
    ReceiverModel model;
    QString typed;
    // Whether exactly one warning is expected; otherwise no message at all.
    bool refused;
    QString result; // the box afterwards
};

TEST_F(PresetEntryTest, LimitsOfTheModelShownAndNormalisation)
{
    // Per the cases, Shark accepts FM 83.6–108.0 and Shark2 accepts FM from 76.0. RadioMate has no
    // FM check and turns unreadable text into "0" without a warning.
    const ReceiverModel white = ReceiverModel::Shark, black = ReceiverModel::Shark2, mate = ReceiverModel::RadioMate;
    // FM is rounded to one decimal with ".0" dropped (108.0 gives "108", 83.66 gives "83.7"). AM
    // is truncated to whole kHz (600.9 gives "600"). A trailing unit is ignored, so "90.04MHz"
    // gives "90".
    const Case cases[] = {
        {8, white, "83.6", false, "83.6"},
        {8, white, "83.5", true, "83.6"},   // the stored FM1 comes back
        {8, white, "108.0", false, "108"},
        {8, white, "108.1", true, "83.6"},
        {10, black, "76.0", false, "76"},
        {10, black, "75.9", true, "86.3"},  // FM3 restored
        {10, white, "76.0", true, "86.3"},
        {8, mate, "120", false, "120"},
        {8, mate, "abc", false, "0"},
        {8, white, "abc", true, "83.6"},
        {1, mate, "529", true, "693"},      // AM2 restored
        {1, white, "1631", true, "693"},
        {1, black, "530", false, "530"},
        {1, black, "1630", false, "1630"},
        {1, black, "600.9", false, "600"},
        {1, black, "594.9", false, "594"},
        {8, mate, "83.64", false, "83.6"},
        {8, mate, "83.66", false, "83.7"},
        {8, mate, "90.0", false, "90"},
        {8, white, "90.04MHz", false, "90"},
    };
    for (const Case &c : cases) {
        ui.messages.clear();
        // Apply is switched off first, so the check below proves the entry itself switched it on,
        // refused or not.
        panel.setApplyEnabled(false);
        EXPECT_EQ(enter(c.index, c.model, c.typed), c.result) << c.typed.toStdString() << " in box " << c.index;
        ASSERT_EQ(ui.messages.size(), c.refused ? 1u : 0u) << c.typed.toStdString();
        if (c.refused) {
            EXPECT_EQ(ui.messages[0].text, "設定可能な周波数の範囲を超えています。");
            EXPECT_EQ(ui.messages[0].icon, Ui::Icon::Exclamation);
        }
        EXPECT_TRUE(panel.applyEnabled());
    }
}

TEST_F(PresetEntryTest, NormalisedTexts)
{
    // The first argument is the box index: FM boxes round to one decimal, and AM box 0 truncates
    // 594.9 to 594.
    EXPECT_EQ(NormalisedPreset(8, 83.64), "83.6");
    EXPECT_EQ(NormalisedPreset(8, 83.66), "83.7");
    EXPECT_EQ(NormalisedPreset(8, 90.0), "90");
    EXPECT_EQ(NormalisedPreset(0, 594.9), "594");
}

TEST_F(PresetEntryTest, ReloadKeepsTheApplyButtonAsItWas)
{
    const SettingsStore settings = store();
    const SettingsReader reader(settings);
    PresetEntry entry(reader, panel, ui);
    // Both starting states, so the reload is shown neither to set nor to clear the apply button.
    for (const bool enabled : {false, true}) {
        panel.setApplyEnabled(enabled);
        // An unsaved edit that ReadPreset must replace with the stored 83.6.
        panel.presets[8] = "99.9";
        entry.ReadPreset();
        EXPECT_EQ(panel.applyEnabled(), enabled);
        EXPECT_EQ(panel.presets[8], "83.6");
        EXPECT_EQ(panel.presets[1], "693");
    }
}

TEST_F(PresetEntryTest, StationNamesRoundTrip)
{
    std::array<QString, PresetCount> names;
    names[0] = "NHK第1";
    // Index 15 is written under section Station-16, because sections are numbered from 1.
    names[15] = "FM8 局";
    SettingsStore written = store();
    Settings settings(written);
    StationNames stationNames(settings);
    int changes = 0;
    QObject::connect(&stationNames, &StationNames::changed, [&] { ++changes; });
    stationNames.setNames(names);
    // setNames signals once for the whole array, not once per name.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stationNames.names(), names);
    EXPECT_EQ(store().ReadSetting("Station-16", "Name"), "FM8 局");
}

} // namespace
