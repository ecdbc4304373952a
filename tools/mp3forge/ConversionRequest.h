#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace korvanet {
class SettingsReader;
}

namespace korvanet::forge {

// What one run converts, from `Convert`/`File` and the recording's record.
struct ConversionRequest
{
    QString source;      // the recording, "….mp3.wma", directly in the recording folder
    QString target;      // the same name without the final ".wma"
    QString title;       // the record's title, else the file's name
    QString station;     // the record's station ("FM1(Jazz)")
    QString date;        // the record's start, "yyyy-MM-ddThh:mm"
};

// Checks `Convert`/`File`: set, ending in ".mp3.wma", an existing regular file (not
// a link) directly in the recording folder. The reason when it is not.
std::variant<ConversionRequest, QString> ReadConversionRequest(const SettingsReader &settings);

} // namespace korvanet::forge
