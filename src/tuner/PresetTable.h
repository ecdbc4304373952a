#pragma once

#include <QString>
#include <array>
#include <optional>

namespace korvanet {

class Settings;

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
// The form parameter that names a preset in a page request: "A1" … "A8", "F1" … "F8".
QString presetParameter(int index);

// Writes the defaults once, then tops up AM6 … AM8 and FM6 … FM8 when empty
// (settings files of older versions held five presets per band).
void InitPresetTable(Settings &settings);

} // namespace korvanet
