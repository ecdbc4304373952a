#pragma once

#include "tuner/PresetTable.h"

#include <QString>
#include <array>

namespace korvanet {

// "http://" host ":" streamingPort "/default.asf", where a port in the Host header
// gives way to the streaming port.
QString streamAddress(const QString &host, const QString &streamingPort);

// The control page "default.asp": preset buttons, the marker under `currentKey`,
// the station names table (only when a name is set), the player and the links.
// Pure: the caller has tuned and read the settings already.
QString ControlPageText(const QString &currentKey, const QString &streamAddress,
                        const std::array<QString, PresetCount> &stationNames);

} // namespace korvanet
