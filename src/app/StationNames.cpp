/*
 * Station names go straight through to Settings, with no copy held here. names and setNames walk
 * every index from 0 to PresetCount - 1, and changed is emitted once, after a full write.
 */
#include "app/StationNames.h"

#include "settings/Settings.h"

namespace korvanet {

StationNames::StationNames(Settings &settings, QObject *parent) : QObject(parent), m_settings(settings) {}

StationNames::Names StationNames::names() const
{
    Names names;
    for (int i = 0; i < PresetCount; ++i)
        names[size_t(i)] = m_settings.stationName(i);
    return names;
}

QString StationNames::name(int index) const
{
    return m_settings.stationName(index);
}

void StationNames::setNames(const Names &names)
{
    for (int i = 0; i < PresetCount; ++i)
        m_settings.setStationName(i, names[size_t(i)]);
    Q_EMIT changed();
}

} // namespace korvanet
