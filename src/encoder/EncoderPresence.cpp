/*
 * Checks by name whether FFmpeg provides the WMA v2 encoder and ASF muxer, and libopus with the
 * Ogg muxer.
 */
#include "encoder/EncoderPresence.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace korvanet {

bool EncoderLibrariesPresent()
{
    return avcodec_find_encoder_by_name("wmav2") != nullptr
        && av_guess_format("asf", nullptr, nullptr) != nullptr;
}

bool OpusEncoderPresent()
{
    return avcodec_find_encoder_by_name("libopus") != nullptr && av_guess_format("ogg", nullptr, nullptr) != nullptr;
}

} // namespace korvanet
