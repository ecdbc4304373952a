/*
 * Checks how InitPresetTable fills the Preset group of a settings store kept in a temporary
 * directory. Each test writes raw values through SettingsStore, wraps the store in a typed
 * Settings, calls InitPresetTable once, and then reads the raw strings back. A key with no value
 * gets the default frequency from the Presets table, a key with a value keeps it as written, and
 * the Initialize entry ends up as "1".
 */
#include "settings/Settings.h"
#include "tuner/PresetTable.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// Reads the stored string straight from SettingsStore, so the checks see exactly what
// InitPresetTable wrote rather than a value passed back through Settings.
QString preset(const SettingsStore &settings, const char *key)
{
    return settings.ReadSetting(QStringLiteral("Preset"), QLatin1String(key));
}

} // namespace

TEST(InitPresetTable, EmptyFileGetsTheSixteenDefaults)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    Settings typed(settings);
    InitPresetTable(typed);
    for (const Preset &p : Presets)
        EXPECT_EQ(preset(settings, p.key), QLatin1String(p.defaultFrequency)) << p.key;
    EXPECT_EQ(preset(settings, "Initialize"), QStringLiteral("1"));
}

TEST(InitPresetTable, FivePresetsPerBandGetTheOtherThreeAndKeepTheirs)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    const char *kept[] = {"AM1", "AM2", "AM3", "AM4", "AM5", "FM1", "FM2", "FM3", "FM4", "FM5"};
    for (const char *key : kept)
        settings.WriteSetting(QStringLiteral("Preset"), QLatin1String(key), QStringLiteral("999"));
    // Initialize is already "1" here, yet AM6–AM8 and FM6–FM8 still get their defaults, so the
    // flag does not stop missing keys from being filled.
    settings.WriteSetting(QStringLiteral("Preset"), QStringLiteral("Initialize"), QStringLiteral("1"));

    Settings typed(settings);
    InitPresetTable(typed);

    for (const char *key : kept)
        EXPECT_EQ(preset(settings, key), QStringLiteral("999")) << key;
    for (const char *key : {"AM6", "AM7", "AM8", "FM6", "FM7", "FM8"})
        EXPECT_EQ(preset(settings, key), QLatin1String(presetByKey(QLatin1String(key))->defaultFrequency))
            << key;
}

TEST(InitPresetTable, PresetsWrittenBeforeTheFirstStartAreKept)
{
    QTemporaryDir home;
    SettingsStore settings(home.path());
    settings.WriteSetting(QStringLiteral("Preset"), QStringLiteral("FM1"), QStringLiteral("80.0"));
    settings.WriteSetting(QStringLiteral("Preset"), QStringLiteral("AM8"), QStringLiteral("1134"));

    Settings typed(settings);
    InitPresetTable(typed);

    EXPECT_EQ(preset(settings, "FM1"), QStringLiteral("80.0"));
    EXPECT_EQ(preset(settings, "AM8"), QStringLiteral("1134"));
    for (const Preset &p : Presets) {
        if (QLatin1String(p.key) != QLatin1String("FM1") && QLatin1String(p.key) != QLatin1String("AM8")) {
            EXPECT_EQ(preset(settings, p.key), QLatin1String(p.defaultFrequency)) << p.key;
        }
    }
    EXPECT_EQ(preset(settings, "Initialize"), QStringLiteral("1"));
}
