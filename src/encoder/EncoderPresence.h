#pragma once

namespace korvanet {

// True when the FFmpeg libraries this build runs with offer the WMA encoder and the
// ASF muxer, which every encoding run needs.
bool EncoderLibrariesPresent();

} // namespace korvanet
