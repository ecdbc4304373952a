// The owner object's page dispatcher: which page a request names, and the
// control page's tuning and on-demand broadcast.
#include "app/Core.h"
#include "base/Log.h"
#include "encoder/EncodingRun.h"
#include "tuner/Tuner.h"
#include "web/ControlPage.h"
#include "web/PageRoute.h"

namespace korvanet {

std::optional<QString> Core::DispatchPage(const PageRequest &request)
{
    const PageRoute route = routePageRequest(request.path, request.postData);
    const QString path = route.path.toLower();
    std::optional<QString> page;
    if (path.contains(QLatin1String("default.asp")))
        page = controlPage(route.parameters, request.host);
    // The preset, reservation and recorded-files pages join here as they are built.
    return page;
}

std::optional<QString> Core::controlPage(const QString &parameters, const QString &host)
{
    std::array<QString, PresetCount> values;
    if (!parameters.isEmpty()) {
        for (const Preset &preset : Presets) {
            const QString name = QLatin1Char(preset.key[0]) + QString::number(preset.index % 8 + 1);
            values[size_t(preset.index)] = pageParameter(parameters, name);
        }
    }
    if (std::all_of(values.begin(), values.end(), [](const QString &v) { return v.isEmpty(); })) {
        const QString current = m_settings.ReadSetting(QStringLiteral("Station"), QStringLiteral("Current"));
        const QString key = current.isEmpty() ? QStringLiteral("AM1") : current;
        const auto preset = presetByKey(key);
        if (!preset) {
            qCWarning(lcWeb).noquote() << "Station/Current holds" << current << "which is no preset; no page built";
            return std::nullopt;
        }
        values[size_t(preset->index)] = key;
    }
    const QString page = buildControlPage(values, host);
    if (m_encodingRun->Command2Enabled()) {
        m_encodingRun->Command2_Click();
        m_encodingRun->EnableClientCount();
    }
    return page;
}

QString Core::buildControlPage(const std::array<QString, PresetCount> &values, const QString &host)
{
    for (const Preset &preset : Presets) {
        if (values[size_t(preset.index)] != QLatin1String(preset.key))
            continue;
        m_settings.WriteSetting(QStringLiteral("Station"), QStringLiteral("Current"), QLatin1String(preset.key));
        m_tuner->TunePreset(QLatin1String(preset.key));
    }
    const QString current = m_settings.ReadSetting(QStringLiteral("Station"), QStringLiteral("Current"));
    std::array<QString, PresetCount> names;
    for (int i = 0; i < PresetCount; ++i)
        names[size_t(i)] = m_settings.ReadSetting(stationSection(i), QStringLiteral("Name"));
    const QString port = m_settings.ReadSetting(QStringLiteral("Streaming"), QStringLiteral("Port"));
    return ControlPageText(current, streamAddress(host, port), names);
}

} // namespace korvanet
