/*
 * Holds the sixteen presets in their fixed order, finds one by key or index, and fills empty
 * preset frequencies in the settings from the defaults. Each entry's index equals its position, so
 * Presets[i] is the preset with index i.
 */
#include "tuner/PresetTable.h"

#include "settings/Settings.h"

namespace korvanet {

const std::array<Preset, PresetCount> Presets = {{
    {0, "AM1", Band::AM, "594"},   {1, "AM2", Band::AM, "693"},
    {2, "AM3", Band::AM, "954"},   {3, "AM4", Band::AM, "1134"},
    {4, "AM5", Band::AM, "1242"},  {5, "AM6", Band::AM, "1422"},
    {6, "AM7", Band::AM, "1197"},  {7, "AM8", Band::AM, "1530"},
    {8, "FM1", Band::FM, "83.6"},  {9, "FM2", Band::FM, "84.7"},
    {10, "FM3", Band::FM, "86.3"}, {11, "FM4", Band::FM, "95.8"},
    {12, "FM5", Band::FM, "101.8"}, {13, "FM6", Band::FM, "107.8"},
    {14, "FM7", Band::FM, "107.8"}, {15, "FM8", Band::FM, "107.8"},
}};

std::optional<Preset> presetByKey(const QString &key)
{
    for (const Preset &preset : Presets)
        if (key == QLatin1String(preset.key))
            return preset;
    return std::nullopt;
}

// Any index outside 0 … 15 gives an empty string, and presetParameter passes that on.
QString presetKey(int index)
{
    return index >= 0 && index < PresetCount ? QLatin1String(Presets[size_t(index)].key) : QString();
}

QString presetParameter(int index)
{
    const QString key = presetKey(index);
    // This is the band letter plus the position within the band: for index 10 the key is "FM3",
    // and 10 % 8 + 1 = 3, giving "F3".
    return key.isEmpty() ? QString() : key.left(1) + QString::number(index % 8 + 1);
}

void InitPresetTable(Settings &settings)
{
    if (!settings.presetsInitialized()) {
        // A preset written by hand before the first start is kept.
        for (const Preset &preset : Presets)
            if (settings.presetFrequency(QLatin1String(preset.key)).isEmpty())
                settings.setPresetFrequency(QLatin1String(preset.key), QLatin1String(preset.defaultFrequency));
        settings.markPresetsInitialized();
    }
    // This runs at every call, after the one-time fill. Each of these keys is in the table, so the
    // lookup below always finds one.
    for (const char *key : {"AM6", "AM7", "AM8", "FM6", "FM7", "FM8"}) {
        if (settings.presetFrequency(QLatin1String(key)).isEmpty())
            settings.setPresetFrequency(QLatin1String(key),
                                        QLatin1String(presetByKey(QLatin1String(key))->defaultFrequency));
    }
}

} // namespace korvanet
