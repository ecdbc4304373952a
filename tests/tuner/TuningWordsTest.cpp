/*
 * Checks two pure functions. parseFrequency reads the leading number of a preset text. tuningWord
 * turns a frequency into the word each receiver model is tuned with, rounding halves to even.
 */
#include "tuner/TuningWords.h"

#include <gtest/gtest.h>

using namespace korvanet;

TEST(TuningWords, ParseFrequencyTakesTheNumericPrefix)
{
    // Parsing stops at the first character that cannot extend the number, so "1,134" gives 1 and "
    // 95.8MHz" gives 95.8; a leading space is skipped, and text with no digit gives nothing.
    const struct
    {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"83.6", 83.6},     {"1134", 1134.0},      {" 95.8MHz", 95.8},  {"90.", 90.0},  {".5", 0.5},
        {"", std::nullopt}, {"abc", std::nullopt}, {".", std::nullopt}, {"1,134", 1.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseFrequency(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(TuningWords, WordsOfTheThreeModelsRoundHalfToEven)
{
    using M = ReceiverModel;
    // Shark AM words are the frequency plus 450 here, so 594.5 gives 1044.5, which rounds to 1044.
    const struct
    {
        M model;
        Band band;
        double f;
        quint16 word;
    } cases[] = {
        {M::Shark, Band::AM, 1134, 1584},
        {M::Shark, Band::FM, 83.6, 7544},
        {M::Shark, Band::AM, 594.5, 1044}, // 1044.5 → even
        {M::Shark, Band::AM, 595.5, 1046}, // 1045.5 → even
        {M::Shark2, Band::AM, 1134, 20836},
        {M::Shark2, Band::FM, 83.6, 1669},
        {M::Shark2, Band::AM, 1630, 22820}, // the largest word of all
        {M::RadioMate, Band::AM, 594, 594},
        {M::RadioMate, Band::AM, 594.5, 594},
        {M::RadioMate, Band::FM, 95.8, 9580},
        {M::RadioMate, Band::FM, 80.7, 8070},
        // 81.885 × 100 is 8188.500000000001 in binary, 8188.5 as decimal text.
        {M::RadioMate, Band::FM, 81.885, 8188},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tuningWord(c.model, c.band, c.f), c.word) << int(c.model) << " " << c.f;
}
