#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace korvanet {

// A profile file's values as one read found them, for a caller that reads many at
// once: read() answers as the file's own read() did at that moment.
class ProfileSnapshot
{
public:
    QString read(const QString &section, const QString &key) const;

private:
    friend class ProfileFile;
    // Case-folded section and key; the first of each name counts, as in the file.
    QHash<QString, QHash<QString, QString>> m_values;
};

// A Windows-style profile file ("[section]" lines and "key=value" lines) on disk in
// Shift_JIS with CR LF lines. Sections and keys match without regard to case, a read
// value is cut at 1023 characters, a write creates the file and the section when
// missing, and lines a write does not touch keep their bytes exactly (bare LF lines
// and bytes that are not Shift_JIS included). Nothing is cached: every call reads
// the file again. A file that exists but cannot be read reads as empty and is never
// replaced: writes to it fail, and the fault is logged and told once until the file
// reads again. Used on the main thread only.
class ProfileFile
{
public:
    enum class Access { Shared, OwnerOnly };
    static constexpr int MaxValueLength = 1023;

    // Told when the file exists but cannot be read: the path and the system's reason.
    using UnreadableHandler = std::function<void(const QString &path, const QString &error)>;

    explicit ProfileFile(QString path, Access access = Access::Shared,
                         UnreadableHandler onUnreadable = {});

    QString read(const QString &section, const QString &key) const;
    // CR, LF and NUL in any of the three are written as spaces. False when nothing was saved.
    bool write(const QString &section, const QString &key, const QString &value) const;
    bool removeKey(const QString &section, const QString &key) const;
    bool removeSection(const QString &section) const;

    bool hasSection(const QString &section) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    // All values with a single read of the file.
    ProfileSnapshot snapshot() const;

    const QString &path() const { return m_path; }

private:
    // Notes how a read of the file went; tells a fault once. True when it was read.
    bool readable(const QString &readError) const;

    QString m_path;
    Access m_access;
    UnreadableHandler m_onUnreadable;
    // Only whether the current fault was already told; it does not change the contents.
    mutable bool m_unreadableTold = false;
};

} // namespace korvanet
