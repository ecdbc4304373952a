/*
 * Answers the web preset page. It stores each submitted frequency that the current model accepts,
 * and stores station names only when the request carries "set". It then builds the page from the
 * stored frequencies and names, so refused values show their old ones.
 */
#include "app/PresetPageRequest.h"

#include "app/StationNames.h"
#include "settings/Settings.h"
#include "tuner/PresetRanges.h"
#include "tuner/TuningWords.h"
#include "web/PageRoute.h"
#include "web/PresetPage.h"

namespace korvanet {
namespace {

QString parameter(const QString &parameters, const QString &name)
{
    // Each value is cut to PresetPageValueLimit characters before any use.
    return pageParameter(parameters, name).left(PresetPageValueLimit);
}

// An unknown model is the radio SHARK here, as in the settings panel.
ReceiverModel modelOf(const Settings &settings)
{
    return receiverModel(settings.model()).value_or(ReceiverModel::Shark);
}

void storeFrequencies(const QString &parameters, Settings &settings)
{
    const ReceiverModel model = modelOf(settings);
    for (const Preset &preset : Presets) {
        const QString value = parameter(parameters, presetParameter(preset.index));
        // Out of range is skipped without a word: the page shows the old value again.
        if (!value.isEmpty() && PresetPageAccepts(preset.index, model, parseFrequency(value).value_or(0.0)))
            settings.setPresetFrequency(QLatin1String(preset.key), value);
    }
}

void storeNames(const QString &parameters, StationNames &stationNames)
{
    StationNames::Names names;
    for (const Preset &preset : Presets)
        names[size_t(preset.index)] = parameter(parameters, presetParameter(preset.index) + QLatin1Char('n'));
    stationNames.setNames(names);
}

} // namespace

QString PresetPageRequest(const QString &parameters, Settings &settings, StationNames &stationNames)
{
    storeFrequencies(parameters, settings);
    // Frequencies are stored on every request, names only when "set" is present.
    if (!parameter(parameters, QStringLiteral("set")).isEmpty())
        storeNames(parameters, stationNames);
    std::array<QString, PresetCount> frequencies;
    for (const Preset &preset : Presets)
        frequencies[size_t(preset.index)] = settings.presetFrequency(QLatin1String(preset.key));
    return PresetPageText(frequencies, stationNames.names(), modelOf(settings));
}

} // namespace korvanet
