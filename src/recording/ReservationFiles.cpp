/*
 * Reads and changes the two reservation files: one-time lines and weekly lines, kept in Shift JIS
 * with quoted, comma-separated fields. Each file has a Kept cache of its lines, reused while the
 * file's stat stamp matches. Every change rewrites the whole file from memory through the shared
 * FileWriter, whose finished callback records, from the writer's thread, which change reached the
 * disk. Until settle sees that record catch up, memory counts as the truth and the disk is not
 * read. Only the write outcome is shared under a mutex.
 */
#include "recording/ReservationFiles.h"

#include "base/Log.h"
#include "base/FileWriter.h"
#include "base/ShiftJis.h"
#include "base/StateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <chrono>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace korvanet {
namespace {

// An add refuses a file with more than 1000 lines, while a removal allows up to 5000, so a file
// too long to extend can still be trimmed.
constexpr qsizetype AddLimit = 1000;    // lines an add reads of the file it extends
constexpr qsizetype RemoveLimit = 5000; // lines a removal reads or keeps

// Quotes are removed anywhere in the field, not only at its ends; trim false keeps a title's own
// spacing.
QString clean(QString field, bool trim = true)
{
    field.remove(QLatin1Char('"'));
    return trim ? field.trimmed() : field;
}

// Splits at the first `required` commas; the field after them is the station, which
// ends at a further comma, and the title is the rest of the line.
std::optional<QStringList> splitLine(const QString &line, int required)
{
    // Always gives required + 2 fields: with required 2, "a","b","AM1","x, y" gives a, b, AM1 and
    // "x, y" (quotes kept). "a","b","AM1" gives an empty title. Fewer than `required` commas gives
    // nothing.
    QStringList fields;
    qsizetype from = 0;
    for (int i = 0; i < required; ++i) {
        const qsizetype comma = line.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            return std::nullopt;
        fields << line.mid(from, comma - from);
        from = comma + 1;
    }
    const qsizetype comma = line.indexOf(QLatin1Char(','), from);
    // The station ends at the next comma, or at the line's end when there is none.
    fields << (comma < 0 ? line.mid(from) : line.mid(from, comma - from));
    fields << (comma < 0 ? QString() : line.mid(comma + 1));
    return fields;
}

// Wraps each field in quotes and joins them with commas, without escaping: {A, B} becomes "A","B".
QString quoted(const QStringList &fields)
{
    QStringList parts;
    for (const QString &field : fields)
        parts << QLatin1Char('"') + field + QLatin1Char('"');
    return parts.join(QLatin1Char(','));
}

// The lines of a file as stored (without their line end), or nothing when the file
// cannot be read.
std::optional<std::vector<QByteArray>> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRecording).noquote() << "cannot read" << path << ":" << file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    std::vector<QByteArray> lines;
    // Chopping one final LF keeps "a\r\nb\r\n" at two lines, not three, and a file holding only
    // "\n" gives none. Chopping CR from each line makes CRLF and LF files read alike. Blank lines
    // in the middle stay as empty entries.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line);
    }
    return lines;
}

// What tells one version of a file from another without reading it; empty when it
// cannot be read. `settled`: old enough that a later change moves it.
QByteArray fileStamp(const QString &path, bool *settled = nullptr)
{
    // Inode, size, modification time and change time together, so a file replaced by a rename
    // differs even with the same size and times.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (settled) {
        // Two changes within one tick of the file system's clock leave one stamp.
        const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<
            std::chrono::system_clock::duration>(std::chrono::seconds(status.st_mtim.tv_sec)
                                                 + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        *settled = modified + std::chrono::seconds(2) < std::chrono::system_clock::now();
    }
    return QByteArray::number(qulonglong(status.st_ino)) + ' ' + QByteArray::number(qlonglong(status.st_size)) + ' '
        + QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(status.st_mtim.tv_nsec))
        + ' ' + QByteArray::number(qlonglong(status.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(status.st_ctim.tv_nsec));
}

// Modification time to the second in local time, for display; empty when the file is missing.
QString stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return info.lastModified().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
}

} // namespace

DayReservation ParseDayLine(const QString &line)
{
    // Fields: start, end, station, title. With fewer than two commas every field is empty but the
    // line is kept, so OneTimeWindow finds no minute and counts it unusable.
    const auto fields = splitLine(line, 2);
    if (!fields)
        return {{}, {}, {}, {}, line};
    return {clean(fields->at(0)), clean(fields->at(1)), clean(fields->at(2)), clean(fields->at(3)), line};
}

WeekReservation ParseWeekLine(const QString &line)
{
    // Fields: days, start, end, station, and a title left untrimmed. A line with fewer than three
    // commas gives an all-empty WeekReservation.
    const auto fields = splitLine(line, 3);
    if (!fields)
        return {};
    return {clean(fields->at(0)), clean(fields->at(1)), clean(fields->at(2)), clean(fields->at(3)),
            clean(fields->at(4), false)};
}

QString StationOfCode(const QString &code)
{
    // V1 … V8 map to AM1 … AM8 and V9 … V16 to FM1 … FM8; for example "V9" gives "FM1".
    static const char *const keys[] = {"AM1", "AM2", "AM3", "AM4", "AM5", "AM6", "AM7", "AM8",
                                       "FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "FM7", "FM8"};
    if (!code.startsWith(QLatin1Char('V')))
        return {};
    bool ok = false;
    const int n = code.mid(1).toInt(&ok);
    // Printing the number back must give the code exactly, so "V01", "V+3" and "V 3" are refused
    // although toInt reads them.
    if (!ok || n < 1 || n > 16 || code != QStringLiteral("V%1").arg(n))
        return {};
    return QLatin1String(keys[n - 1]);
}

// What a write of one file came to, told by the writer's thread.
struct ReservationWriteOutcome
{
    // Guards written and stamp, which the writer's finished callback sets on its thread and settle
    // reads.
    std::mutex lock;
    quint64 written = 0; // the last change that reached the disk
    QByteArray stamp;    // the file's after it
};

// Each file gets its own outcome, held by shared_ptr so a write callback can still reach it after
// the object is gone.
ReservationFiles::ReservationFiles(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_writer(FileWriter::shared())
{
    m_day.outcome = std::make_shared<ReservationWriteOutcome>();
    m_week.outcome = std::make_shared<ReservationWriteOutcome>();
}

// Only when the writer reports the latest change made to this file can memory be called saved; an
// older write finishing leaves the file unsaved. The stamp taken after that write becomes the one
// to compare, and it is trusted only if it could be taken.
void ReservationFiles::settle(Kept &kept) const
{
    if (!kept.unsaved)
        return;
    const std::lock_guard lock(kept.outcome->lock);
    if (kept.outcome->written != kept.changes)
        return;
    kept.unsaved = false;
    // The file holds what memory holds.
    kept.stamp = kept.outcome->stamp;
    kept.trusted = !kept.stamp.isEmpty();
}

// While a change is unsaved the disk is not consulted, so a read never sees a half-finished save.
// Otherwise the file is read again when the stamp is missing or has changed, when nothing is
// cached, or when the last stamp was untrusted. Over `limit` lines, nothing is returned but the
// cache is kept.
std::optional<std::vector<QByteArray>> ReservationFiles::linesOf(const QString &path, Kept &kept,
                                                                 qsizetype limit) const
{
    settle(kept);
    if (!kept.unsaved) {
        bool settled = false;
        const QByteArray stamp = fileStamp(path, &settled);
        if (stamp.isEmpty() || !kept.lines || !kept.trusted || stamp != kept.stamp) {
            kept.lines = readLines(path);
            kept.stamp = stamp;
            kept.trusted = settled;
        }
    }
    // An unreadable file caches nothing, so the next call tries the disk again.
    if (!kept.lines)
        return std::nullopt;
    if (qsizetype(kept.lines->size()) > limit) {
        qCWarning(lcRecording).noquote() << path << "holds" << kept.lines->size() << "lines, more than the"
                                         << limit << "this change reads; nothing is changed";
        return std::nullopt;
    }
    return kept.lines;
}

// No line limit applies here. Empty lines are dropped and the rest are decoded from Shift JIS; an
// unreadable file gives an empty list.
QStringList ReservationFiles::nonEmptyLines(const QString &path, Kept &kept) const
{
    QStringList lines;
    if (const auto raw = linesOf(path, kept, std::numeric_limits<qsizetype>::max()))
        for (const QByteArray &line : *raw)
            if (!line.isEmpty())
                lines << fromShiftJis(line);
    return lines;
}

void ReservationFiles::whenWritten(std::function<void()> then)
{
    m_writer->whenWritten(this, std::move(then));
}

QString ReservationFiles::dayPath() const
{
    return QDir(m_folder).filePath(StateFile::ReserveDay);
}

QString ReservationFiles::weekPath() const
{
    return QDir(m_folder).filePath(StateFile::ReserveWeek);
}

// Opening WriteOnly creates an empty file. Files that already exist are never opened here, so they
// are never truncated.
void ReservationFiles::CreateFiles()
{
    for (const QString &path : {dayPath(), weekPath()}) {
        QFile file(path);
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            qCWarning(lcRecording).noquote() << "cannot create" << path << ":" << file.errorString();
    }
}

// Every line is written with CRLF, which readLines strips again. Memory is updated and the change
// number raised (the third change is 3) before the save is queued. changed() is emitted at once,
// before the write lands.
void ReservationFiles::rewrite(const QString &path, Kept &kept, std::vector<QByteArray> lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    kept.lines = std::move(lines);
    kept.unsaved = true;
    const quint64 change = ++kept.changes;
    FileWriter::Save save;
    save.path = path;
    save.contents = [bytes] { return bytes; };
    save.beforeRename = m_beforeRename;
    // A failed write records nothing, so the file stays unsaved and memory remains what reads
    // return. std::max keeps an older write that finishes late from lowering `written`.
    save.finished = [outcome = kept.outcome, path, change](const QString &error) {
        if (!error.isEmpty())
            return;
        const QByteArray stamp = fileStamp(path);
        const std::lock_guard lock(outcome->lock);
        outcome->written = std::max(outcome->written, change);
        outcome->stamp = stamp;
    };
    m_writer->save(std::move(save));
    Q_EMIT changed();
}

bool ReservationFiles::Add(const NewReservation &reservation)
{
    const bool oneTime = reservation.kind == NewReservation::Kind::OneTime;
    const QString path = oneTime ? dayPath() : weekPath();
    Kept &kept = oneTime ? m_day : m_week;
    // AddLimit applies: over 1000 lines the add is refused and logged, and false is returned.
    auto lines = linesOf(path, kept, AddLimit);
    if (!lines)
        return false;
    const QByteArray plain = toShiftJis(quoted(reservation.fields));
    if (std::find(lines->begin(), lines->end(), plain) != lines->end())
        return true;
    // The title goes last as its own quoted field; splitLine later takes everything after the
    // station's comma as the title.
    lines->push_back(toShiftJis(quoted(QStringList(reservation.fields) << reservation.title)));
    rewrite(path, kept, std::move(*lines));
    return true;
}

// Only the first field, up to and including its comma, is searched, and a substring match is
// enough. Every matching line is removed.
bool ReservationFiles::RemoveRecorded(const QString &start)
{
    return removeDayLinesIf([&start](const QByteArray &line) {
        const qsizetype comma = line.indexOf(',');
        return fromShiftJis(comma < 0 ? line : line.left(comma + 1)).contains(start);
    });
}

// Compares whole decoded lines; every stored copy equal to `line` is removed.
bool ReservationFiles::RemoveDayLine(const QString &line)
{
    return removeDayLinesIf([&line](const QByteArray &stored) { return fromShiftJis(stored) == line; });
}

// Empty lines are dropped as well, and the file is rewritten even when nothing matched. True
// whenever the file could be read within 5000 lines.
bool ReservationFiles::removeDayLinesIf(const std::function<bool(const QByteArray &line)> &drop)
{
    const auto lines = linesOf(dayPath(), m_day, RemoveLimit);
    if (!lines)
        return false;
    std::vector<QByteArray> kept;
    for (const QByteArray &line : *lines)
        if (!line.isEmpty() && !drop(line))
            kept.push_back(line);
    rewrite(dayPath(), m_day, std::move(kept));
    return true;
}

// days and start are compared after parsing, with quotes removed and spaces trimmed. A file that
// cannot be read, or holds over 5000 lines, is left as it is; the caller gets no result either
// way.
void ReservationFiles::RemoveWeekReservation(const QString &days, const QString &start)
{
    const auto lines = linesOf(weekPath(), m_week, RemoveLimit);
    if (!lines)
        return;
    std::vector<QByteArray> kept;
    for (const QByteArray &line : *lines) {
        const WeekReservation reservation = ParseWeekLine(fromShiftJis(line));
        if (reservation.days != days || reservation.start != start)
            kept.push_back(line);
    }
    rewrite(weekPath(), m_week, std::move(kept));
}

// Display text from the file's own modification time, not the stamp used for caching.
QString ReservationFiles::DayFileStamp() const
{
    return stampOf(dayPath());
}

QString ReservationFiles::WeekFileStamp() const
{
    return stampOf(weekPath());
}

// m_day is changed here although the method is const: the cache is refreshed on each read.
QStringList ReservationFiles::DayLines() const
{
    return nonEmptyLines(dayPath(), m_day);
}

QStringList ReservationFiles::WeekLines() const
{
    return nonEmptyLines(weekPath(), m_week);
}

} // namespace korvanet
