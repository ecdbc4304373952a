// A quality profile file from the profile folder; a profile read back after it was
// written out must be the same profile.
#include "FuzzSupport.h"

#include "encoder/QualityProfiles.h"

using namespace korvanet;
using namespace korvanet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<EncoderProfile> profile = ParseProfileFile(bytesOf(data, size));
    if (!profile)
        return 0;
    const std::optional<EncoderProfile> again = ParseProfileFile(FormatProfileFile(*profile));
    require(again.has_value(), "a written profile reads back");
    require(again->Name == profile->Name && again->codec == profile->codec && again->bitRate == profile->bitRate
                && again->sampleRate == profile->sampleRate && again->channels == profile->channels,
            "a written profile reads back unchanged");
    return 0;
}
