#pragma once

#include "settings/ProfileFile.h"

#include <QString>

namespace korvanet {

// The program's persistent state in its folder: setting.ini (owner-only, it holds
// the web password hash), recorded.ini (the record of recordings) and registry.ini,
// which stands in for the few registry values the program keeps.
class SettingsStore
{
public:
    // Predefined registry roots, by their Windows numbers.
    enum RegistryRoot : quint32 {
        ClassesRoot = 0x80000000u,
        CurrentUser = 0x80000001u,
        LocalMachine = 0x80000002u,
        Users = 0x80000003u,
    };

    explicit SettingsStore(QString programFolder, ProfileFile::UnreadableHandler onUnreadable = {});

    const QString &programFolder() const { return m_folder; }
    QString pathOf(const QString &fileName) const;

    QString ReadSetting(const QString &section, const QString &key) const;
    bool WriteSetting(const QString &section, const QString &key, const QString &value);

    QString ReadRecorded(const QString &section, const QString &key) const;
    bool WriteRecorded(const QString &section, const QString &key, const QString &value);
    // A record's values as one change: a large recorded.ini is copied once, not per value.
    bool WriteRecordedValues(const QString &section, const QList<std::pair<QString, QString>> &values);
    bool DeleteRecordedSection(const QString &section);
    // Many records with one save.
    bool DeleteRecordedSections(const QStringList &sections);
    QStringList RecordedSections() const;
    // recorded.ini read once, for reading the values of many recordings.
    ProfileSnapshot RecordedSnapshot() const { return m_recorded.snapshot(); }

    QString RegReadString(quint32 root, const QString &subkey, const QString &name) const;
    QString RegReadStringOrNoEntry(quint32 root, const QString &subkey, const QString &name) const;
    bool RegWriteString(quint32 root, const QString &subkey, const QString &name,
                        const QString &text);

    const ProfileFile &settingFile() const { return m_setting; }

    // Changes are made in memory and saved by a writer thread. `then` runs on
    // `context`'s thread once every change made so far is on disk (or failed), for
    // handing the files to another process.
    void whenWritten(QObject *context, std::function<void()> then) const
    {
        m_setting.whenWritten(context, std::move(then));
    }
    // Blocks until the changes are on disk: command-line runs and tests only.
    bool waitUntilWritten() const { return m_setting.waitUntilWritten(); }

private:
    QString registrySection(quint32 root, const QString &subkey) const;

    QString m_folder;
    ProfileFile m_setting;
    ProfileFile m_recorded;
    ProfileFile m_registry;
};

} // namespace korvanet
