#include "tuner/TuningWords.h"

#include <cmath>

namespace korvanet {
namespace {

// Nearest whole number, a half to the even neighbour (the default rounding mode).
double roundHalfEven(double x)
{
    return std::nearbyint(x);
}

// The Radio Mate's FM word goes through the product's decimal text, the way the
// original formatted it (at most 15 significant digits), so 81.885 × 100 counts as
// 8188.5 and not as the binary 8188.500000000001.
double throughDecimalText(double x)
{
    return QString::number(x, 'g', 15).toDouble();
}

} // namespace

BandLimits bandLimits(ReceiverModel model, Band band)
{
    if (band == Band::AM)
        return {530.0, 1630.0};
    return model == ReceiverModel::Shark ? BandLimits{83.5, 108.0} : BandLimits{76.0, 108.0};
}

std::optional<double> parseFrequency(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    bool digits = false;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    QString number = text.mid(start, i - start);
    if (number.endsWith(u'.'))
        number.chop(1);
    return number.toDouble();
}

quint16 tuningWord(ReceiverModel model, Band band, double f)
{
    double word = 0;
    switch (model) {
    case ReceiverModel::Shark:
        word = band == Band::AM ? f + 450 : f * 10 * 8 + 856;
        break;
    case ReceiverModel::Shark2:
        word = band == Band::AM ? f * 4 + 16300 : f * 20 - 3;
        break;
    case ReceiverModel::RadioMate:
        word = band == Band::AM ? f : throughDecimalText(f * 100);
        break;
    }
    return quint16(roundHalfEven(word));
}

} // namespace korvanet
