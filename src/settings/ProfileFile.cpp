#include "settings/ProfileFile.h"

#include "base/FileWriter.h"
#include "base/Log.h"
#include "base/ShiftJis.h"
#include "base/UniqueFd.h"

#include <QFile>
#include <QSet>

#include <algorithm>

#include <chrono>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanet {
namespace profile_file {

// One line of the file: its bytes as found (terminator included) and what it means.
struct Line
{
    enum class Kind { Section, Entry, Other };
    QByteArray raw;
    Kind kind = Kind::Other;
    QString name;   // section name or key, trimmed
    QString value;  // entry value, trimmed and unquoted
    QString folded; // name, case-folded once here: a large file is indexed again after every change
};

// What tells one version of the file from another without reading it.
struct Stamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{}; // moves with the permissions too

    bool operator==(const Stamp &other) const
    {
        return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec, changed.tv_sec, changed.tv_nsec)
            == std::tie(other.device, other.inode, other.size, other.modified.tv_sec, other.modified.tv_nsec,
                        other.changed.tv_sec, other.changed.tv_nsec);
    }
};

// One version of the file: its lines for writes, its values for reads.
struct Contents
{
    std::vector<Line> lines;
    ProfileSnapshot values;
};

// What every ProfileFile of one path shares.
struct State
{
    std::mutex lock;
    std::shared_ptr<const Contents> parsed; // the truth while `unsaved`
    std::optional<Stamp> stamp;            // the file's, when `parsed` was read or saved
    bool trusted = false;                  // the stamp had settled: it tells a later change
    bool unsaved = false;                  // memory holds changes the file lacks yet
    quint64 changes = 0;                   // so that a save knows it wrote the newest
    quint64 parses = 0;
};

} // namespace profile_file

namespace {

// One state per path, so that two objects on one file never disagree.
std::shared_ptr<profile_file::State> stateOf(const QString &path)
{
    static std::mutex lock;
    static std::map<QString, std::weak_ptr<profile_file::State>> states;
    const std::lock_guard guard(lock);
    std::erase_if(states, [](const auto &entry) { return entry.second.expired(); });
    std::shared_ptr<profile_file::State> state = states[path].lock();
    if (!state) {
        state = std::make_shared<profile_file::State>();
        states[path] = state;
    }
    return state;
}

} // namespace

namespace profile_file {

} // namespace profile_file

namespace {

using profile_file::Line;
using profile_file::Stamp;

// The profile functions trim ASCII blanks and line ends only: a full-width space
// (U+3000) at either end belongs to the value.
QString trimBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

Line parseLine(const QByteArray &raw)
{
    Line line{raw, Line::Kind::Other, {}, {}, {}};
    const QString text = trimBlanks(fromShiftJis(raw));
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = trimBlanks(QStringView(text).sliced(1, close - 1));
            line.folded = line.name.toCaseFolded();
        }
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0 || text.startsWith(QLatin1Char(';')))
        return line;
    line.kind = Line::Kind::Entry;
    line.name = trimBlanks(QStringView(text).first(eq));
    line.folded = line.name.toCaseFolded();
    QString value = trimBlanks(QStringView(text).sliced(eq + 1));
    // A value in matching quotes is read without them, as the profile functions do.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    line.value = value;
    return line;
}

std::vector<Line> parseLines(const QByteArray &data)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        lines.push_back(parseLine(data.mid(start, end - start)));
        start = end;
    }
    return lines;
}

// Everything up to the end, however the size changes meanwhile; none on a read error.
std::optional<QByteArray> readAll(int fd, off_t sizeHint)
{
    QByteArray data;
    data.resize(qsizetype(sizeHint) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size())
            data.resize(data.size() * 2 + 4096);
        const ssize_t n = ::read(fd, data.data() + used, size_t(data.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        used += n;
    }
    data.truncate(used);
    return data;
}

Stamp stampOf(const struct stat &status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// A time stamp only tells changes apart once the file has been left alone for longer
// than its file system's time resolution (a coarse clock tick, 2 s on FAT): two writes
// within one tick leave the same stamp. A file changed as recently as that is parsed
// at every read.
bool settled(const Stamp &stamp)
{
    constexpr std::chrono::seconds Resolution{2};
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.modified.tv_sec) + std::chrono::nanoseconds(stamp.modified.tv_nsec)));
    // Wall time by design: it is what the file system stamps files with.
    return modified + Resolution < std::chrono::system_clock::now();
}

// A written name or value must not start lines of its own: CR, LF and NUL each
// become one space, so the text keeps its length and the rest of the file its meaning.
QString singleLine(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    return text;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index range [first, last) of the section's body, the header at first - 1.
struct SectionRange
{
    size_t header;
    size_t end;
};

std::optional<SectionRange> findSection(const std::vector<Line> &lines, const QString &section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Kind::Section || !sameName(lines[i].name, section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Kind::Section)
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line> &lines, SectionRange range, const QString &key)
{
    for (size_t i = range.header + 1; i < range.end; ++i)
        if (lines[i].kind == Line::Kind::Entry && sameName(lines[i].name, key))
            return i;
    return std::nullopt;
}

QByteArray crlfLine(const QString &text)
{
    return toShiftJis(text) + "\r\n";
}

// A line we insert after `raw` must start on a line of its own.
void ensureTerminated(std::vector<Line> &lines, size_t index)
{
    if (index < lines.size() && !lines[index].raw.endsWith('\n'))
        lines[index].raw += "\r\n";
}

} // namespace

ProfileFile::ProfileFile(QString path, Access access, UnreadableHandler onUnreadable)
    : m_path(std::move(path)), m_nativePath(QFile::encodeName(m_path)), m_access(access),
      m_onUnreadable(std::move(onUnreadable)), m_state(stateOf(m_path)), m_writer(FileWriter::shared())
{
}

ProfileFile::~ProfileFile() = default;

bool ProfileFile::readable(const QString &readError) const
{
    if (readError.isEmpty()) {
        m_unreadableTold = false;
        return true;
    }
    if (m_unreadableTold.exchange(true))
        return false;
    qCWarning(lcSettings).noquote()
        << QStringLiteral("cannot read %1 (%2): it reads as empty and no change is saved to it "
                          "until it can be read again").arg(m_path, readError);
    if (m_onUnreadable)
        m_onUnreadable(m_path, readError);
    return false;
}

ProfileSnapshot ProfileFile::valuesOf(const std::vector<Line> &lines)
{
    ProfileSnapshot snapshot;
    snapshot.m_values.reserve(qsizetype(std::count_if(lines.begin(), lines.end(), [](const Line &line) {
        return line.kind == Line::Kind::Section;
    })));
    // The section being read; none while in no section or in a repeated one. Valid until
    // the next section is added, by which time it is replaced.
    QHash<QString, QString> *section = nullptr;
    for (const Line &line : lines) {
        if (line.kind == Line::Kind::Section) {
            section = snapshot.m_values.contains(line.folded) ? nullptr : &snapshot.m_values[line.folded];
        } else if (line.kind == Line::Kind::Entry && section && !section->contains(line.folded)) {
            section->insert(line.folded, line.value.left(MaxValueLength));
        }
    }
    return snapshot;
}

ProfileFile::Contents ProfileFile::load(QString &readError) const
{
    State &state = *m_state;
    if (state.unsaved)
        return state.parsed;
    // Unchanged since it was parsed: no need to open it. A change of its permissions
    // moves the change time, so a file that became unreadable is opened and reads so.
    struct stat status {};
    if (state.parsed && state.trusted && ::stat(m_nativePath.constData(), &status) == 0
        && state.stamp == stampOf(status))
        return state.parsed;
    const auto none = [&state] {
        state.stamp.reset();
        state.trusted = false;
        state.parsed = std::make_shared<const profile_file::Contents>();
        return state.parsed;
    };
    // Otherwise its stamp comes from the open file, before any byte is read, so a
    // change made while it is read leaves a stamp that differs.
    const UniqueFd file(::open(m_nativePath.constData(), O_RDONLY | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            readError = qt_error_string(errno);
        return none();
    }
    const Stamp stamp = stampOf(status);
    if (state.parsed && state.trusted && state.stamp == stamp)
        return state.parsed;
    const std::optional<QByteArray> data = readAll(file.get(), status.st_size);
    if (!data) {
        readError = qt_error_string(errno);
        return none();
    }
    auto contents = std::make_shared<profile_file::Contents>();
    contents->lines = parseLines(*data);
    contents->values = valuesOf(contents->lines);
    contents->values.m_generation = ++state.parses;
    state.parsed = contents;
    state.stamp = stamp;
    state.trusted = settled(stamp);
    return contents;
}

ProfileFile::Contents ProfileFile::contents() const
{
    QString error;
    Contents parsed;
    {
        const std::lock_guard lock(m_state->lock);
        parsed = load(error);
    }
    readable(error);
    return parsed;
}

QString ProfileFile::read(const QString &section, const QString &key) const
{
    return contents()->values.read(section, key);
}

bool ProfileFile::hasSection(const QString &section) const
{
    return findSection(contents()->lines, section).has_value();
}

QStringList ProfileFile::sections() const
{
    const Contents parsed = contents();
    QStringList names;
    for (const Line &line : parsed->lines)
        if (line.kind == Line::Kind::Section)
            names << line.name;
    return names;
}

QString ProfileSnapshot::read(const QString &section, const QString &key) const
{
    const auto found = m_values.constFind(section.toCaseFolded());
    return found == m_values.constEnd() ? QString() : found->value(key.toCaseFolded());
}

ProfileSnapshot ProfileFile::snapshot() const
{
    return contents()->values;
}

QStringList ProfileFile::keys(const QString &section) const
{
    const Contents parsed = contents();
    const std::vector<Line> &lines = parsed->lines;
    QStringList names;
    if (const auto range = findSection(lines, section))
        for (size_t i = range->header + 1; i < range->end; ++i)
            if (lines[i].kind == Line::Kind::Entry)
                names << lines[i].name;
    return names;
}

namespace {

// Sets one value in the lines; false when the lines already say so, byte for byte.
bool writeLine(std::vector<Line> &lines, const QString &rawSection, const QString &rawKey,
               const QString &rawValue)
{
    const QString section = singleLine(rawSection);
    const QString key = singleLine(rawKey);
    const QString value = singleLine(rawValue);
    const QByteArray entry = crlfLine(key + QLatin1Char('=') + value);
    const auto range = findSection(lines, section);
    if (!range) {
        if (!lines.empty())
            ensureTerminated(lines, lines.size() - 1);
        lines.push_back(parseLine(crlfLine(QLatin1Char('[') + section + QLatin1Char(']'))));
        lines.push_back(parseLine(entry));
        return true;
    }
    if (const auto index = findKey(lines, *range, key)) {
        // Keep the line's own terminator, so a bare-LF file stays as it was.
        const QByteArray &old = lines[*index].raw;
        const QByteArray ending = old.endsWith("\r\n") ? QByteArray("\r\n")
            : old.endsWith('\n') ? QByteArray("\n") : QByteArray();
        Line line = parseLine(toShiftJis(key + QLatin1Char('=') + value) + ending);
        if (ending.isEmpty() && *index + 1 < lines.size())
            line.raw += "\r\n";
        // The same bytes again (a page that sets what is already set): nothing to save.
        if (line.raw == old)
            return false;
        lines[*index] = std::move(line);
        return true;
    }
    // A new key goes after the section's last entry, before blank lines and comments.
    size_t insertAt = range->header + 1;
    for (size_t i = range->header + 1; i < range->end; ++i)
        if (lines[i].kind == Line::Kind::Entry)
            insertAt = i + 1;
    ensureTerminated(lines, insertAt - 1);
    lines.insert(lines.begin() + qsizetype(insertAt), parseLine(entry));
    return true;
}

} // namespace

ProfileFile::Reindex ProfileFile::sectionOnly(const QString &section)
{
    return [folded = section.toCaseFolded()](ProfileSnapshot &values, const std::vector<Line> &lines) {
        // The first section of the name is the one read, as in valuesOf().
        const auto header = std::find_if(lines.begin(), lines.end(), [&folded](const Line &line) {
            return line.kind == Line::Kind::Section && line.folded == folded;
        });
        if (header == lines.end())
            return false;
        QHash<QString, QString> entries;
        for (auto line = header + 1; line != lines.end() && line->kind != Line::Kind::Section; ++line)
            if (line->kind == Line::Kind::Entry && !entries.contains(line->folded))
                entries.insert(line->folded, line->value.left(MaxValueLength));
        values.m_values.insert(folded, entries);
        return true;
    };
}

bool ProfileFile::change(const Edit &edit, const Reindex &reindex) const
{
    QString error;
    std::unique_lock lock(m_state->lock);
    const Contents parsed = load(error);
    if (!error.isEmpty()) {
        lock.unlock();
        return readable(error);
    }
    readable(error);
    std::vector<Line> lines = parsed->lines;
    if (!edit(lines))
        return true;
    auto next = std::make_shared<profile_file::Contents>();
    next->lines = std::move(lines);
    ProfileSnapshot values = parsed->values; // shares the sections it does not change
    if (!reindex || !reindex(values, next->lines))
        values = valuesOf(next->lines);
    next->values = std::move(values);
    next->values.m_generation = ++m_state->parses;
    m_state->parsed = std::move(next);
    m_state->unsaved = true;
    ++m_state->changes;
    lock.unlock();
    queueSave();
    return true;
}

void ProfileFile::queueSave() const
{
    // The number of the change a save wrote: a later change keeps the file unsaved.
    auto written = std::make_shared<quint64>(0);
    FileWriter::Save save;
    save.path = m_path;
    save.ownerOnly = m_access == Access::OwnerOnly;
    save.directWriteFallback = true;
    save.contents = [state = m_state, written] {
        const std::lock_guard lock(state->lock);
        *written = state->changes;
        QByteArray bytes;
        for (const Line &line : state->parsed->lines)
            bytes += line.raw;
        return bytes;
    };
    save.finished = [state = m_state, path = m_nativePath, written](const QString &error) {
        if (!error.isEmpty())
            return;
        struct stat status {};
        const bool stamped = ::stat(path.constData(), &status) == 0;
        const std::lock_guard lock(state->lock);
        if (state->changes != *written)
            return;
        state->unsaved = false;
        // The file holds what memory holds: reading it again (a large recorded.ini on
        // the logic thread) would only find an edit made within the same clock tick.
        state->stamp = stamped ? std::optional(stampOf(status)) : std::nullopt;
        state->trusted = stamped;
    };
    m_writer->save(std::move(save));
}

void ProfileFile::whenWritten(QObject *context, std::function<void()> then) const
{
    m_writer->whenWritten(context, std::move(then));
}

bool ProfileFile::waitUntilWritten(std::chrono::milliseconds limit) const
{
    return m_writer->drain(limit);
}

bool ProfileFile::write(const QString &rawSection, const QString &rawKey, const QString &rawValue) const
{
    return change([&](std::vector<Line> &lines) { return writeLine(lines, rawSection, rawKey, rawValue); },
                  sectionOnly(singleLine(rawSection)));
}

bool ProfileFile::writeValues(const QString &section, const QList<std::pair<QString, QString>> &values) const
{
    return change([&](std::vector<Line> &lines) {
        bool changed = false;
        for (const auto &[key, value] : values)
            changed = writeLine(lines, section, key, value) || changed;
        return changed;
    }, sectionOnly(singleLine(section)));
}

bool ProfileFile::removeKey(const QString &section, const QString &key) const
{
    return change([&](std::vector<Line> &lines) {
        const auto range = findSection(lines, section);
        const auto index = range ? findKey(lines, *range, key) : std::nullopt;
        if (!index)
            return false;
        lines.erase(lines.begin() + qsizetype(*index));
        return true;
    });
}

bool ProfileFile::removeSections(const QStringList &sections) const
{
    QSet<QString> gone;
    for (const QString &section : sections)
        gone.insert(section.toCaseFolded());
    return change([&gone](std::vector<Line> &lines) {
        // The first section of each name goes, as removeSection() removes it.
        QSet<QString> seen;
        bool dropping = false;
        const auto kept = std::remove_if(lines.begin(), lines.end(), [&](const Line &line) {
            if (line.kind == Line::Kind::Section) {
                const QString &name = line.folded;
                dropping = gone.contains(name) && !seen.contains(name);
                seen.insert(name);
            }
            return dropping;
        });
        if (kept == lines.end())
            return false;
        lines.erase(kept, lines.end());
        return true;
    }, [&gone](ProfileSnapshot &values, const std::vector<Line> &lines) {
        // A repeated section whose first went is read from now on: index afresh.
        for (const Line &line : lines)
            if (line.kind == Line::Kind::Section && gone.contains(line.folded))
                return false;
        for (const QString &name : gone)
            values.m_values.remove(name);
        return true;
    });
}

bool ProfileFile::removeSection(const QString &section) const
{
    return change([&](std::vector<Line> &lines) {
        const auto range = findSection(lines, section);
        if (!range)
            return false;
        lines.erase(lines.begin() + qsizetype(range->header), lines.begin() + qsizetype(range->end));
        return true;
    });
}

} // namespace korvanet
