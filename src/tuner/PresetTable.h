#pragma once

#include <QString>
#include <array>
#include <optional>

namespace korvanet {

class SettingsStore;

enum class Band { AM, FM };

struct Preset
{
    int index;            // 0 … 15, the order everywhere
    const char *key;      // "AM1" … "FM8"
    Band band;
    const char *defaultFrequency;
};

inline constexpr int PresetCount = 16;

extern const std::array<Preset, PresetCount> Presets;

// The preset of a key ("AM1" … "FM8", exact case), or nothing.
std::optional<Preset> presetByKey(const QString &key);
QString presetKey(int index);
// "Station-1" … "Station-16", the section that holds a preset's station name.
QString stationSection(int index);

// Writes the defaults once, then tops up AM6 … AM8 and FM6 … FM8 when empty
// (settings files of older versions held five presets per band).
void InitPresetTable(const SettingsStore &settings);

} // namespace korvanet
