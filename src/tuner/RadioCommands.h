#pragma once

#include "tuner/PresetTable.h"
#include "tuner/ReceiverModel.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace korvanet {

// The command bytes the receivers understand: 6 bytes for the radio SHARK, 7 for
// the radio SHARK 2, 16 for each command of the Radio Mate.
using RadioCommand = QByteArray;

// The commands that tune a model to a word, in the order they are sent.
std::vector<RadioCommand> tuneCommands(ReceiverModel model, Band band, quint16 word);

// The on-air indicator command; the Radio Mate has none.
std::optional<RadioCommand> indicatorCommand(ReceiverModel model, bool on);

// The Radio Mate's check byte: all 16 bytes of a command add up to a multiple of 256.
quint8 radioMateChecksum(const RadioCommand &command);

} // namespace korvanet
