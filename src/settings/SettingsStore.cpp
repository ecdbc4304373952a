#include "settings/SettingsStore.h"

#include "base/StateFiles.h"

#include <QDir>

namespace korvanet {
namespace {

// The default value of a key, as regedit exports it.
QString registryValueKey(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("@") : name;
}

} // namespace

SettingsStore::SettingsStore(QString programFolder, ProfileFile::UnreadableHandler onUnreadable)
    : m_folder(std::move(programFolder)),
      m_setting(pathOf(StateFile::Setting), ProfileFile::Access::OwnerOnly, onUnreadable),
      m_recorded(pathOf(StateFile::Recorded), ProfileFile::Access::Shared, onUnreadable),
      m_registry(pathOf(StateFile::Registry), ProfileFile::Access::Shared, onUnreadable)
{
}

QString SettingsStore::pathOf(const QString &fileName) const
{
    return QDir(m_folder).filePath(fileName);
}

QString SettingsStore::ReadSetting(const QString &section, const QString &key) const
{
    return m_setting.read(section, key);
}

bool SettingsStore::WriteSetting(const QString &section, const QString &key,
                                 const QString &value)
{
    return m_setting.write(section, key, value);
}

QString SettingsStore::ReadRecorded(const QString &section, const QString &key) const
{
    return m_recorded.read(section, key);
}

bool SettingsStore::WriteRecorded(const QString &section, const QString &key,
                                  const QString &value)
{
    return m_recorded.write(section, key, value);
}

bool SettingsStore::WriteRecordedValues(const QString &section, const QList<std::pair<QString, QString>> &values)
{
    return m_recorded.writeValues(section, values);
}

bool SettingsStore::DeleteRecordedSection(const QString &section)
{
    return m_recorded.removeSection(section);
}

bool SettingsStore::DeleteRecordedSections(const QStringList &sections)
{
    return m_recorded.removeSections(sections);
}

QStringList SettingsStore::RecordedSections() const
{
    return m_recorded.sections();
}

QString SettingsStore::registrySection(quint32 root, const QString &subkey) const
{
    QString rootName;
    switch (root) {
    case ClassesRoot: rootName = QStringLiteral("HKEY_CLASSES_ROOT"); break;
    case CurrentUser: rootName = QStringLiteral("HKEY_CURRENT_USER"); break;
    case LocalMachine: rootName = QStringLiteral("HKEY_LOCAL_MACHINE"); break;
    case Users: rootName = QStringLiteral("HKEY_USERS"); break;
    default: return {};
    }
    QString path = subkey;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    return path.isEmpty() ? rootName : rootName + QLatin1Char('\\') + path;
}

QString SettingsStore::RegReadString(quint32 root, const QString &subkey, const QString &name) const
{
    const QString section = registrySection(root, subkey);
    return section.isEmpty() ? QString() : m_registry.read(section, registryValueKey(name));
}

QString SettingsStore::RegReadStringOrNoEntry(quint32 root, const QString &subkey,
                                              const QString &name) const
{
    const QString section = registrySection(root, subkey);
    if (section.isEmpty() || !m_registry.hasSection(section))
        return {};
    if (!m_registry.keys(section).contains(registryValueKey(name), Qt::CaseInsensitive))
        return QStringLiteral("NoEntry");
    return m_registry.read(section, registryValueKey(name));
}

bool SettingsStore::RegWriteString(quint32 root, const QString &subkey, const QString &name,
                                   const QString &text)
{
    const QString section = registrySection(root, subkey);
    return !section.isEmpty() && m_registry.write(section, registryValueKey(name), text);
}

} // namespace korvanet
