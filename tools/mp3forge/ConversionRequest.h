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

// Checks `file`: set, ending in ".mp3.wma", an existing regular file (not a link)
// directly in the recording folder, and nothing yet of its ".mp3" name (a file there
// is never replaced). The reason when it is not.
std::variant<ConversionRequest, QString> ReadConversionRequest(const SettingsReader &settings, const QString &file);

// The same for the file `Convert`/`File` names.
std::variant<ConversionRequest, QString> ReadConversionRequest(const SettingsReader &settings);

} // namespace korvanet::forge
