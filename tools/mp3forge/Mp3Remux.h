#pragma once

#include "ConversionRequest.h"

#include <QString>

#include <optional>
#include <variant>

namespace korvanet::forge {

// Why the file is not an ASF file with MP3 audio; nothing when it is one.
std::optional<QString> CheckMp3Source(const QString &source);

// Copies the MP3 frames of the ASF file `request.source` into the MP3 file `output`
// (no re-encoding), with an ID3v2 tag of the request's title, station and date.
// The source's duration in seconds, or the reason it failed: the source is not an
// ASF file, holds no MP3 audio, or a read or write failed.
std::variant<double, QString> CopyMp3Frames(const ConversionRequest &request, const QString &output);

// Decodes the MP3 file completely: its duration in seconds, or why it does not decode.
std::variant<double, QString> DecodedSeconds(const QString &mp3);

} // namespace korvanet::forge
