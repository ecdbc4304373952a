#pragma once

#include <QString>
#include <QStringList>

namespace korvanet {

// A Windows-style profile file ("[section]" lines and "key=value" lines) on disk in
// Shift_JIS with CR LF lines. Sections and keys match without regard to case, a read
// value is cut at 1023 characters, a write creates the file and the section when
// missing, and lines a write does not touch keep their bytes exactly (bare LF lines
// and bytes that are not Shift_JIS included). Nothing is cached: every call reads
// the file again.
class ProfileFile
{
public:
    enum class Access { Shared, OwnerOnly };
    static constexpr int MaxValueLength = 1023;

    explicit ProfileFile(QString path, Access access = Access::Shared);

    QString read(const QString &section, const QString &key) const;
    bool write(const QString &section, const QString &key, const QString &value) const;
    bool removeKey(const QString &section, const QString &key) const;
    bool removeSection(const QString &section) const;

    bool hasSection(const QString &section) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    const QString &path() const { return m_path; }

private:
    QString m_path;
    Access m_access;
};

} // namespace korvanet
