#pragma once

#include <QString>

namespace korvanet {

// Makes FFmpeg's capture inputs ("pulse", "alsa") known to libavformat. libavdevice
// is loaded here, when the first capture opens, rather than with the program: it
// brings FFmpeg's filters and all their libraries, a third of the program's memory
// at rest. Any thread; the load happens once. An empty result means loaded.
QString LoadCaptureFormats();

} // namespace korvanet
