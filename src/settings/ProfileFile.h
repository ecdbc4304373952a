#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QObject;

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korvanet {

class FileWriter;

namespace profile_file {
struct Contents;
struct Line;
struct State;
} // namespace profile_file

// A profile file's values as one read found them, for a caller that reads many at
// once: read() answers as the file's own read() did at that moment.
class ProfileSnapshot
{
public:
    QString read(const QString &section, const QString &key) const;
    // The same number for snapshots of the same parse of one file object, so the same
    // values; another for any later parse. 0 when the file is missing or unreadable.
    quint64 generation() const { return m_generation; }

private:
    friend class ProfileFile;
    quint64 m_generation = 0;
    // Case-folded section and key; the first of each name counts, as in the file.
    QHash<QString, QHash<QString, QString>> m_values;
};

// A Windows-style profile file ("[section]" lines and "key=value" lines) on disk in
// Shift_JIS with CR LF lines. Sections and keys match without regard to case, a read
// value is cut at 1023 characters, a write creates the file and the section when
// missing, and lines a write does not touch keep their bytes exactly (bare LF lines
// and bytes that are not Shift_JIS included).
// The values in memory are the truth: a change is made there at once and saved by
// the process's FileWriter on its own thread, so the caller never waits for the disk.
// Every ProfileFile of one path in this process shares those values. While no change
// waits to be saved, a read sees the file as it is on disk, hand edits included: it is
// parsed again when its modification or change time (to the nanosecond), size or inode
// differ from the parsed one's.
// A file that exists but cannot be read reads as empty and is never replaced: writes
// to it fail, and the fault is logged and told once until the file reads again.
// Safe on any thread: a read-modify-write holds the values' lock throughout.
class ProfileFile
{
public:
    enum class Access { Shared, OwnerOnly };
    static constexpr int MaxValueLength = 1023;

    // Told when the file exists but cannot be read: the path and the system's reason.
    using UnreadableHandler = std::function<void(const QString &path, const QString &error)>;

    explicit ProfileFile(QString path, Access access = Access::Shared,
                         UnreadableHandler onUnreadable = {});
    ~ProfileFile();
    ProfileFile(const ProfileFile &) = delete;
    ProfileFile &operator=(const ProfileFile &) = delete;

    QString read(const QString &section, const QString &key) const;
    // CR, LF and NUL in any of the three are written as spaces. False when the change
    // cannot be made (the file exists but cannot be read); a failed save is logged.
    bool write(const QString &section, const QString &key, const QString &value) const;
    // Several values of one section as one change and one save.
    bool writeValues(const QString &section, const QList<std::pair<QString, QString>> &values) const;
    bool removeKey(const QString &section, const QString &key) const;
    bool removeSection(const QString &section) const;
    // Removes every named section with one pass and one save.
    bool removeSections(const QStringList &sections) const;

    bool hasSection(const QString &section) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    // All values with a single read of the file.
    ProfileSnapshot snapshot() const;

    const QString &path() const { return m_path; }

    // Any thread: `then` runs on `context`'s thread once every change made so far is
    // on disk (or its save failed), for handing the file to another process.
    void whenWritten(QObject *context, std::function<void()> then) const;
    // Blocks until every change made so far is on disk or `limit` passed: for the end
    // of a command-line run and for tests, never on the logic thread.
    bool waitUntilWritten(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    using Line = profile_file::Line;
    // Changes the lines in place; false when nothing is to be saved.
    using Edit = std::function<bool(std::vector<Line> &lines)>;
    using Contents = std::shared_ptr<const profile_file::Contents>;
    using State = profile_file::State;
    // The values as they are now: in memory while a change waits to be saved, else
    // the file parsed again when it changed. Call with the state's lock held.
    Contents load(QString &readError) const;
    // The same, taking the lock; tells a fault through readable().
    Contents contents() const;
    // Notes how a read of the file went; tells a fault once. True when it was read.
    bool readable(const QString &readError) const;
    // Brings a copy of the values before an edit up to the lines after it; false when
    // they must be indexed afresh. A large file then costs no full index per change.
    using Reindex = std::function<bool(ProfileSnapshot &values, const std::vector<Line> &lines)>;
    // Reads and edits the values under the lock and queues the save. False when the
    // change cannot be made.
    bool change(const Edit &edit, const Reindex &reindex = {}) const;
    // Reindex for a change within `section` only.
    static Reindex sectionOnly(const QString &section);
    void queueSave() const;
    static ProfileSnapshot valuesOf(const std::vector<Line> &lines);

    QString m_path;
    QByteArray m_nativePath;
    Access m_access;
    UnreadableHandler m_onUnreadable;
    std::shared_ptr<State> m_state;
    std::shared_ptr<FileWriter> m_writer;
    // Only whether the current fault was already told; it does not change the contents.
    mutable std::atomic<bool> m_unreadableTold = false;
};

} // namespace korvanet
