#include "settings/RecordedEntry.h"

#include "base/MinuteText.h"

namespace korvanet {
namespace {

const QString StartKey = QStringLiteral("Start");
const QString StationKey = QStringLiteral("Station");
const QString TitleKey = QStringLiteral("Title");

} // namespace

RecordedEntry RecordedEntry::StartedAt(const QDateTime &when, QString station, QString title)
{
    return {MinuteText(when), std::move(station), std::move(title)};
}

RecordedEntry RecordedEntry::Read(const SettingsStore &store, const QString &section)
{
    return {store.ReadRecorded(section, StartKey), store.ReadRecorded(section, StationKey),
            store.ReadRecorded(section, TitleKey)};
}

RecordedEntry RecordedEntry::Read(const ProfileSnapshot &recorded, const QString &section)
{
    return {recorded.read(section, StartKey), recorded.read(section, StationKey), recorded.read(section, TitleKey)};
}

bool RecordedEntry::Write(SettingsStore &store, const QString &section) const
{
    return store.WriteRecordedValues(section, {{StartKey, start}, {StationKey, station}, {TitleKey, title}});
}

bool RecordedEntry::Remove(SettingsStore &store, const QString &section)
{
    return store.DeleteRecordedSection(section);
}

QDateTime RecordedEntry::startTime() const
{
    return MinuteFromText(start);
}

} // namespace korvanet
