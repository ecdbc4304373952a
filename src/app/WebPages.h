#pragma once

#include "tuner/PresetTable.h"
#include "web/PageDispatcher.h"

#include <QString>

#include <array>
#include <optional>

namespace korvanet {

class EncodingRun;
class Settings;
class StationNames;
class Tuner;

// The pages of the web site: which page a request names, and what each page does
// before its text is built (tuning, starting the broadcast on demand). The texts
// themselves come from pure builders in web/. Main thread.
class WebPages
{
public:
    WebPages(Settings &settings, Tuner &tuner, EncodingRun &encodingRun, StationNames &stationNames);

    // `DispatchPage`: the page a request names, or nothing for "Not found".
    std::optional<QString> DispatchPage(const PageRequest &request);

private:
    std::optional<QString> controlPage(const QString &parameters, const QString &host);
    QString buildControlPage(const std::array<QString, PresetCount> &values, const QString &host);

    Settings &m_settings;
    Tuner &m_tuner;
    EncodingRun &m_encodingRun;
    StationNames &m_stationNames;
};

} // namespace korvanet
