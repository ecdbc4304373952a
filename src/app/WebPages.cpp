#include "app/WebPages.h"

#include "app/FileListRequest.h"
#include "app/PresetPageRequest.h"
#include "settings/Settings.h"
#include "base/Log.h"
#include "encoder/EncodingRun.h"
#include "tuner/Tuner.h"
#include "web/ControlPage.h"
#include "web/PageRoute.h"

namespace korvanet {

WebPages::WebPages(Settings &settings, Tuner &tuner, EncodingRun &encodingRun, StationNames &stationNames)
    : m_settings(settings), m_tuner(tuner), m_encodingRun(encodingRun), m_stationNames(stationNames)
{
}

std::optional<QString> WebPages::DispatchPage(const PageRequest &request)
{
    const PageRoute route = routePageRequest(request.path, request.postData);
    const QString path = route.path.toLower();
    std::optional<QString> page;
    if (path.contains(QLatin1String("default.asp")))
        page = controlPage(route.parameters, request.host);
    if (path.contains(QLatin1String("preset.asp")))
        page = PresetPageRequest(route.parameters, m_settings, m_stationNames);
    if (path.contains(QLatin1String("filelist.asp")))
        page = FileListRequest(route.rawParameters, m_settings, m_encodingRun.FileBeingRecorded(),
                               request.remoteAddress);
    return page;
}

std::optional<QString> WebPages::controlPage(const QString &parameters, const QString &host)
{
    std::array<QString, PresetCount> values;
    if (!parameters.isEmpty()) {
        for (const Preset &preset : Presets)
            values[size_t(preset.index)] = pageParameter(parameters, presetParameter(preset.index));
    }
    if (std::all_of(values.begin(), values.end(), [](const QString &v) { return v.isEmpty(); })) {
        const QString current = m_settings.currentStation();
        const QString key = current.isEmpty() ? QStringLiteral("AM1") : current;
        const auto preset = presetByKey(key);
        if (!preset) {
            qCWarning(lcWeb).noquote() << "Station/Current holds" << current << "which is no preset; no page built";
            return std::nullopt;
        }
        values[size_t(preset->index)] = key;
    }
    const QString page = buildControlPage(values, host);
    if (m_encodingRun.Command2Enabled()) {
        m_encodingRun.Command2_Click();
        m_encodingRun.EnableClientCount();
    }
    return page;
}

QString WebPages::buildControlPage(const std::array<QString, PresetCount> &values, const QString &host)
{
    for (const Preset &preset : Presets) {
        if (values[size_t(preset.index)] != QLatin1String(preset.key))
            continue;
        m_settings.setCurrentStation(QLatin1String(preset.key));
        m_tuner.TunePreset(QLatin1String(preset.key));
    }
    const QString current = m_settings.currentStation();
    std::array<QString, PresetCount> names;
    for (int i = 0; i < PresetCount; ++i)
        names[size_t(i)] = m_settings.stationName(i);
    const QString port = m_settings.streamingPort();
    return ControlPageText(current, streamAddress(host, port), names);
}

} // namespace korvanet
