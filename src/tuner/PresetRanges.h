#pragma once

#include "tuner/ReceiverModel.h"

#include <optional>

namespace korvanet {

// The frequencies a preset may be given, in the band's unit (AM kHz, FM MHz). Two
// places take a preset from a user, and each keeps the limits it has always had:
// the settings panel's box (inclusive) and the preset page (AM below 1630, FM above
// the tenth below the band's lowest). Tuning has limits of its own (bandLimits).

// The range an edited preset box accepts (inclusive), or nothing when no check
// applies; `model` is the model the panel shows, not the saved one.
struct PresetRange
{
    double lowest;
    double highest;
};
std::optional<PresetRange> PresetEntryRange(int index, ReceiverModel model);

// Whether the preset page stores `f` for preset `index`: AM 530 ≤ f < 1630; FM
// 83.5 < f ≤ 108.0 on the radio SHARK, 75.9 < f ≤ 108.0 on the others.
bool PresetPageAccepts(int index, ReceiverModel model, double f);

} // namespace korvanet
