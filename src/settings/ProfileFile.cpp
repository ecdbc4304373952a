#include "settings/ProfileFile.h"

#include "base/Log.h"
#include "settings/ShiftJis.h"

#include <QFile>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace korvanet {
namespace {

// One line of the file: its bytes as found (terminator included) and what it means.
struct Line
{
    enum class Kind { Section, Entry, Other };
    QByteArray raw;
    Kind kind = Kind::Other;
    QString name;  // section name or key, trimmed
    QString value; // entry value, trimmed and unquoted
};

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
    Line line{raw, Line::Kind::Other, {}, {}};
    const QString text = trimBlanks(fromShiftJis(raw));
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = trimBlanks(QStringView(text).sliced(1, close - 1));
        }
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0 || text.startsWith(QLatin1Char(';')))
        return line;
    line.kind = Line::Kind::Entry;
    line.name = trimBlanks(QStringView(text).first(eq));
    QString value = trimBlanks(QStringView(text).sliced(eq + 1));
    // A value in matching quotes is read without them, as the profile functions do.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    line.value = value;
    return line;
}

// The file's lines; none when it does not exist. `error` says why a file that
// exists could not be read.
std::vector<Line> loadLines(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            error = file.errorString();
        return {};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return {};
    }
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
    : m_path(std::move(path)), m_access(access), m_onUnreadable(std::move(onUnreadable))
{
}

bool ProfileFile::readable(const QString &readError) const
{
    if (readError.isEmpty()) {
        m_unreadableTold = false;
        return true;
    }
    if (m_unreadableTold)
        return false;
    m_unreadableTold = true;
    qCWarning(lcSettings).noquote()
        << QStringLiteral("cannot read %1 (%2): it reads as empty and no change is saved to it "
                          "until it can be read again").arg(m_path, readError);
    if (m_onUnreadable)
        m_onUnreadable(m_path, readError);
    return false;
}

QString ProfileFile::read(const QString &section, const QString &key) const
{
    QString error;
    const std::vector<Line> lines = loadLines(m_path, error);
    readable(error);
    const auto range = findSection(lines, section);
    if (!range)
        return {};
    const auto index = findKey(lines, *range, key);
    return index ? lines[*index].value.left(MaxValueLength) : QString();
}

bool ProfileFile::hasSection(const QString &section) const
{
    QString error;
    const std::vector<Line> lines = loadLines(m_path, error);
    readable(error);
    return findSection(lines, section).has_value();
}

QStringList ProfileFile::sections() const
{
    QString error;
    const std::vector<Line> lines = loadLines(m_path, error);
    readable(error);
    QStringList names;
    for (const Line &line : lines)
        if (line.kind == Line::Kind::Section)
            names << line.name;
    return names;
}

QString ProfileSnapshot::read(const QString &section, const QString &key) const
{
    return m_values.value(section.toCaseFolded()).value(key.toCaseFolded());
}

ProfileSnapshot ProfileFile::snapshot() const
{
    QString error;
    const std::vector<Line> lines = loadLines(m_path, error);
    readable(error);
    ProfileSnapshot snapshot;
    std::optional<QString> section; // none while in no section or in a repeated one
    for (const Line &line : lines) {
        if (line.kind == Line::Kind::Section) {
            const QString name = line.name.toCaseFolded();
            section = snapshot.m_values.contains(name) ? std::nullopt : std::optional(name);
            if (section)
                snapshot.m_values.insert(name, {});
        } else if (line.kind == Line::Kind::Entry && section) {
            QHash<QString, QString> &values = snapshot.m_values[*section];
            const QString key = line.name.toCaseFolded();
            if (!values.contains(key))
                values.insert(key, line.value.left(MaxValueLength));
        }
    }
    return snapshot;
}

QStringList ProfileFile::keys(const QString &section) const
{
    QString error;
    const std::vector<Line> lines = loadLines(m_path, error);
    readable(error);
    QStringList names;
    if (const auto range = findSection(lines, section))
        for (size_t i = range->header + 1; i < range->end; ++i)
            if (lines[i].kind == Line::Kind::Entry)
                names << lines[i].name;
    return names;
}

namespace {

bool save(const QString &path, ProfileFile::Access access, const std::vector<Line> &lines)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcSettings).noquote() << "cannot write" << path << ":" << file.errorString()
                                         << "- the change is lost";
        return false;
    }
    if (access == ProfileFile::Access::OwnerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const Line &line : lines)
        file.write(line.raw);
    // A full disk shows when the buffer goes out; commit() would take that failure
    // for success and put an empty file in place of the old one.
    if (!file.flush()) {
        qCWarning(lcSettings).noquote() << "cannot write" << path << ":" << file.errorString()
                                         << "- the change is lost";
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcSettings).noquote() << "cannot write" << path << ":" << file.errorString()
                                         << "- the change is lost";
        return false;
    }
    return true;
}

} // namespace

bool ProfileFile::write(const QString &rawSection, const QString &rawKey, const QString &rawValue) const
{
    QString error;
    std::vector<Line> lines = loadLines(m_path, error);
    if (!readable(error))
        return false;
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
        return save(m_path, m_access, lines);
    }
    if (const auto index = findKey(lines, *range, key)) {
        // Keep the line's own terminator, so a bare-LF file stays as it was.
        const QByteArray &old = lines[*index].raw;
        const QByteArray ending = old.endsWith("\r\n") ? QByteArray("\r\n")
            : old.endsWith('\n') ? QByteArray("\n") : QByteArray();
        lines[*index] = parseLine(toShiftJis(key + QLatin1Char('=') + value) + ending);
        if (ending.isEmpty() && *index + 1 < lines.size())
            lines[*index].raw += "\r\n";
        return save(m_path, m_access, lines);
    }
    // A new key goes after the section's last entry, before blank lines and comments.
    size_t insertAt = range->header + 1;
    for (size_t i = range->header + 1; i < range->end; ++i)
        if (lines[i].kind == Line::Kind::Entry)
            insertAt = i + 1;
    ensureTerminated(lines, insertAt - 1);
    lines.insert(lines.begin() + qsizetype(insertAt), parseLine(entry));
    return save(m_path, m_access, lines);
}

bool ProfileFile::removeKey(const QString &section, const QString &key) const
{
    QString error;
    std::vector<Line> lines = loadLines(m_path, error);
    if (!readable(error))
        return false;
    const auto range = findSection(lines, section);
    if (!range)
        return true;
    const auto index = findKey(lines, *range, key);
    if (!index)
        return true;
    lines.erase(lines.begin() + qsizetype(*index));
    return save(m_path, m_access, lines);
}

bool ProfileFile::removeSection(const QString &section) const
{
    QString error;
    std::vector<Line> lines = loadLines(m_path, error);
    if (!readable(error))
        return false;
    const auto range = findSection(lines, section);
    if (!range)
        return true;
    lines.erase(lines.begin() + qsizetype(range->header), lines.begin() + qsizetype(range->end));
    return save(m_path, m_access, lines);
}

} // namespace korvanet
