#pragma once

namespace korvanet {

// True when the FFmpeg libraries this build runs with offer the WMA encoder and the
// ASF muxer, which every encoding run needs.
bool EncoderLibrariesPresent();

// True when they offer the Opus encoder (libopus) and the Ogg muxer, for a relay in Ogg.
bool OpusEncoderPresent();

} // namespace korvanet
