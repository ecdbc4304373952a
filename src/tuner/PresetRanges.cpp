#include "tuner/PresetRanges.h"

namespace korvanet {
namespace {

bool isFm(int index)
{
    return index >= 8;
}

constexpr double AmLowest = 530;
constexpr double AmEnd = 1630;
constexpr double FmHighest = 108.0;

// The lowest FM frequency the receiver's band holds, on the one-decimal dial.
double fmLowest(ReceiverModel model)
{
    return model == ReceiverModel::Shark ? 83.6 : 76.0;
}

} // namespace

std::optional<PresetRange> PresetEntryRange(int index, ReceiverModel model)
{
    if (!isFm(index))
        return PresetRange{AmLowest, AmEnd};
    if (model == ReceiverModel::RadioMate)
        return std::nullopt;
    return PresetRange{fmLowest(model), FmHighest};
}

bool PresetPageAccepts(int index, ReceiverModel model, double f)
{
    if (!isFm(index))
        return f >= AmLowest && f < AmEnd;
    // The page has always compared against the tenth below: 83.5 and 75.9.
    const double below = model == ReceiverModel::Shark ? 83.5 : 75.9;
    return f > below && f <= FmHighest;
}

} // namespace korvanet
