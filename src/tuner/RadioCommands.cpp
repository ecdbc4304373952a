/*
 * Builds the byte sequences that tune each receiver model and switch its indicator. The two Shark
 * models get one fixed command, with the tuning word in bytes 2 and 3 or in bytes 1 and 2. The
 * Radio Mate gets a series of 16-byte commands built from row tables, where Hi and Lo mark the
 * slots for the word and the other rows get a check byte.
 */
#include "tuner/RadioCommands.h"

#include <array>
#include <initializer_list>

namespace korvanet {
namespace {

constexpr int RadioMateCommandSize = 16;
// Stands for the high or the low byte of the tuning word in the tables below.
constexpr int Hi = -1;
// Both markers are negative, so they never clash with a real byte value 0 … 255 in a row.
constexpr int Lo = -2;

RadioCommand bytes(std::initializer_list<quint8> values)
{
    RadioCommand command;
    for (const quint8 value : values)
        command.append(char(value));
    return command;
}

// One Radio Mate command from its non-zero positions (byte 0, 1, 4, 5, 6, 7, 9);
// every command but the one carrying the word ends in its check byte.
struct RadioMateRow
{
    std::array<int, 7> values;
};

constexpr std::array<int, 7> RadioMatePositions{0, 1, 4, 5, 6, 7, 9};

RadioCommand radioMateCommand(const RadioMateRow &row, quint16 word)
{
    // The command starts all zero, so positions not listed in RadioMatePositions, the check byte
    // 15 among them, stay 0.
    RadioCommand command(RadioMateCommandSize, '\0');
    bool carriesWord = false;
    for (size_t i = 0; i < RadioMatePositions.size(); ++i) {
        int value = row.values[i];
        if (value == Hi || value == Lo) {
            // For word 0x1234 the Hi slot becomes 0x12 and the Lo slot 0x34.
            value = value == Hi ? word >> 8 : word & 0xFF;
            carriesWord = true;
        }
        command[RadioMatePositions[i]] = char(value);
    }
    // The row that carries the word leaves byte 15 at zero; every other row gets its check byte,
    // computed over the bytes already placed.
    if (!carriesWord)
        command[RadioMateCommandSize - 1] = char(radioMateChecksum(command));
    return command;
}

constexpr std::array<RadioMateRow, 6> RadioMateAm{{
    {{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {{0x50, 0x03, 0x01, 0x41, 0x05, 0x00, 0x00}},
    {{0x50, 0x06, 0x12, 0x00, 0x31, 0x02, 0x03}},
    {{0x50, 0x06, 0x40, 0x00, Hi, Lo, 0x00}},
    {{0x50, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00}},
    {{0x50, 0x02, 0x42, 0x01, 0x00, 0x00, 0x00}},
}};

constexpr std::array<RadioMateRow, 7> RadioMateFm{{
    {{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {{0x50, 0x03, 0x01, 0x40, 0x05, 0x00, 0x00}},
    {{0x50, 0x06, 0x12, 0x00, 0x13, 0x02, 0x00}},
    {{0x50, 0x06, 0x12, 0x00, 0x13, 0x03, 0x00}},
    {{0x50, 0x05, 0x20, 0x00, Hi, Lo, 0x00}},
    {{0x50, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00}},
    {{0x50, 0x02, 0x22, 0x01, 0x00, 0x00, 0x00}},
}};

} // namespace

quint8 radioMateChecksum(const RadioCommand &command)
{
    unsigned sum = 0;
    for (int i = 0; i < RadioMateCommandSize - 1 && i < command.size(); ++i)
        sum += quint8(command.at(i));
    // Only bytes 0 … 14 are summed, so an existing check byte never counts. A sum of 500 gives 500
    // % 256 = 244 and 256 − 244 = 12. The outer % 256 turns a sum that is already a multiple of
    // 256 into 0 rather than 256.
    return quint8((256 - sum % 256) % 256);
}

std::vector<RadioCommand> tuneCommands(ReceiverModel model, Band band, quint16 word)
{
    const quint8 hi = word >> 8;
    const quint8 lo = word & 0xFF;
    const bool am = band == Band::AM;
    switch (model) {
    case ReceiverModel::Shark:
        return {bytes({0xC0, quint8(am ? 0x12 : 0x02), hi, lo, 0x00, 0x00})};
    case ReceiverModel::Shark2:
        return {am ? bytes({0x81, hi, lo, 0xF3, 0x36, 0x00, 0x24})
                   : bytes({0x81, hi, lo, 0x33, 0x04, 0x00, 0x28})};
    case ReceiverModel::RadioMate: {
        std::vector<RadioCommand> commands;
        if (am) {
            for (const RadioMateRow &row : RadioMateAm)
                commands.push_back(radioMateCommand(row, word));
        } else {
            for (const RadioMateRow &row : RadioMateFm)
                commands.push_back(radioMateCommand(row, word));
        }
        return commands;
    }
    }
    // This is reached only for a value outside the three enumerators, and no commands are sent
    // then.
    return {};
}

std::optional<RadioCommand> indicatorCommand(ReceiverModel model, bool on)
{
    const quint8 level = on ? 0xFF : 0x00;
    switch (model) {
    case ReceiverModel::Shark:
        return bytes({0xA0, level, 0x00, 0x00, 0x00, 0x00});
    case ReceiverModel::Shark2:
        return bytes({0x83, level, 0x00, 0x40, 0xF3, 0x12, 0x00});
    case ReceiverModel::RadioMate:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace korvanet
