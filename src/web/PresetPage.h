#pragma once

#include "tuner/PresetTable.h"
#include "tuner/ReceiverModel.h"

#include <QString>

#include <array>

namespace korvanet {

// The preset page "preset.asp": the sixteen stored frequencies and station names
// in one form, and the band limits of `model`. Pure: the caller has stored what
// was submitted and read the settings back.
QString PresetPageText(const std::array<QString, PresetCount> &frequencies,
                       const std::array<QString, PresetCount> &stationNames, ReceiverModel model);

} // namespace korvanet
