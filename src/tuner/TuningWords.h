#pragma once

#include "tuner/PresetTable.h"
#include "tuner/ReceiverModel.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace korvanet {

// Inclusive limits of a band, in the band's unit (AM kHz, FM MHz).
struct BandLimits
{
    double lowest;
    double highest;
    bool contains(double f) const { return f >= lowest && f <= highest; }
};

BandLimits bandLimits(ReceiverModel model, Band band);

// The numeric prefix of a stored frequency ("83.6", " 1134kHz"), a point as the
// decimal separator; nothing when the text does not start with a number.
std::optional<double> parseFrequency(const QString &text);

// The receiver's tuning word for a frequency inside the band's limits, rounded to
// the nearest whole number with halves going to the even neighbour.
quint16 tuningWord(ReceiverModel model, Band band, double f);

} // namespace korvanet
