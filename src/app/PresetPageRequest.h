#pragma once

#include <QString>

namespace korvanet {

class Settings;
class StationNames;

// A request of "preset.asp": stores each submitted frequency that lies within the
// limits of the receiver model, and with "set" all sixteen station names (empty
// ones clear theirs); then builds the page of what is stored. Nothing is tuned.
// Main thread.
QString PresetPageRequest(const QString &parameters, Settings &settings, StationNames &stationNames);

// How much of a submitted value is kept.
inline constexpr int PresetPageValueLimit = 1024;

} // namespace korvanet
