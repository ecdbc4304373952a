#include "recording/ReservationFiles.h"

#include "base/Log.h"
#include "base/SafeSave.h"
#include "base/ShiftJis.h"
#include "base/StateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

#include <optional>

namespace korvanet {
namespace {

constexpr qsizetype AddLimit = 1000;    // lines an add reads of the file it extends
constexpr qsizetype RemoveLimit = 5000; // lines a removal reads or keeps

QString clean(QString field, bool trim = true)
{
    field.remove(QLatin1Char('"'));
    return trim ? field.trimmed() : field;
}

// Splits at the first `required` commas; the field after them is the station, which
// ends at a further comma, and the title is the rest of the line.
std::optional<QStringList> splitLine(const QString &line, int required)
{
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
    fields << (comma < 0 ? line.mid(from) : line.mid(from, comma - from));
    fields << (comma < 0 ? QString() : line.mid(comma + 1));
    return fields;
}

QString quoted(const QStringList &fields)
{
    QStringList parts;
    for (const QString &field : fields)
        parts << QLatin1Char('"') + field + QLatin1Char('"');
    return parts.join(QLatin1Char(','));
}

// The lines of a file as stored (without their line end), or nothing when the file
// cannot be read or holds more than `limit` lines.
std::optional<std::vector<QByteArray>> readLines(const QString &path, qsizetype limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRecording).noquote() << "cannot read" << path << ":" << file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    std::vector<QByteArray> lines;
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line);
    }
    if (qsizetype(lines.size()) > limit) {
        qCWarning(lcRecording).noquote() << path << "holds" << lines.size() << "lines, more than the"
                                         << limit << "this change reads; nothing is changed";
        return std::nullopt;
    }
    return lines;
}

QString stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return info.lastModified().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
}

QStringList nonEmptyLines(const QString &path)
{
    QStringList lines;
    if (const auto raw = readLines(path, std::numeric_limits<qsizetype>::max()))
        for (const QByteArray &line : *raw)
            if (!line.isEmpty())
                lines << fromShiftJis(line);
    return lines;
}

} // namespace

DayReservation ParseDayLine(const QString &line)
{
    const auto fields = splitLine(line, 2);
    if (!fields)
        return {{}, {}, {}, {}, line};
    return {clean(fields->at(0)), clean(fields->at(1)), clean(fields->at(2)), clean(fields->at(3)), line};
}

WeekReservation ParseWeekLine(const QString &line)
{
    const auto fields = splitLine(line, 3);
    if (!fields)
        return {};
    return {clean(fields->at(0)), clean(fields->at(1)), clean(fields->at(2)), clean(fields->at(3)),
            clean(fields->at(4), false)};
}

QString StationOfCode(const QString &code)
{
    static const char *const keys[] = {"AM1", "AM2", "AM3", "AM4", "AM5", "AM6", "AM7", "AM8",
                                       "FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "FM7", "FM8"};
    if (!code.startsWith(QLatin1Char('V')))
        return {};
    bool ok = false;
    const int n = code.mid(1).toInt(&ok);
    if (!ok || n < 1 || n > 16 || code != QStringLiteral("V%1").arg(n))
        return {};
    return QLatin1String(keys[n - 1]);
}

ReservationFiles::ReservationFiles(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

QString ReservationFiles::dayPath() const
{
    return QDir(m_folder).filePath(StateFile::ReserveDay);
}

QString ReservationFiles::weekPath() const
{
    return QDir(m_folder).filePath(StateFile::ReserveWeek);
}

void ReservationFiles::CreateFiles()
{
    for (const QString &path : {dayPath(), weekPath()}) {
        QFile file(path);
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            qCWarning(lcRecording).noquote() << "cannot create" << path << ":" << file.errorString();
    }
}

bool ReservationFiles::rewrite(const QString &path, const std::vector<QByteArray> &lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcRecording).noquote() << "cannot rewrite" << path << ":" << file.errorString()
                                         << "- it stays as it was";
        return false;
    }
    for (const QByteArray &line : lines)
        file.write(line + "\r\n");
    if (const QString error = flushOrDiscard(file); !error.isEmpty()) {
        qCWarning(lcRecording).noquote() << "cannot rewrite" << path << ":" << error
                                         << "- it stays as it was";
        return false;
    }
    if (m_beforeRename && !m_beforeRename()) {
        discard(file);
        qCWarning(lcRecording).noquote() << "rewriting" << path << "was cut short; it stays as it was";
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcRecording).noquote() << "cannot rewrite" << path << ":" << file.errorString()
                                         << "- it stays as it was";
        return false;
    }
    Q_EMIT changed();
    return true;
}

bool ReservationFiles::Add(const NewReservation &reservation)
{
    const bool oneTime = reservation.kind == NewReservation::Kind::OneTime;
    const QString path = oneTime ? dayPath() : weekPath();
    auto lines = readLines(path, AddLimit);
    if (!lines)
        return false;
    const QByteArray plain = toShiftJis(quoted(reservation.fields));
    if (std::find(lines->begin(), lines->end(), plain) != lines->end())
        return true;
    lines->push_back(toShiftJis(quoted(QStringList(reservation.fields) << reservation.title)));
    return rewrite(path, *lines);
}

bool ReservationFiles::RemoveRecorded(const QString &start)
{
    return removeDayLinesIf([&start](const QByteArray &line) {
        const qsizetype comma = line.indexOf(',');
        return fromShiftJis(comma < 0 ? line : line.left(comma + 1)).contains(start);
    });
}

bool ReservationFiles::RemoveDayLine(const QString &line)
{
    return removeDayLinesIf([&line](const QByteArray &stored) { return fromShiftJis(stored) == line; });
}

bool ReservationFiles::removeDayLinesIf(const std::function<bool(const QByteArray &line)> &drop)
{
    const auto lines = readLines(dayPath(), RemoveLimit);
    if (!lines)
        return false;
    std::vector<QByteArray> kept;
    for (const QByteArray &line : *lines)
        if (!line.isEmpty() && !drop(line))
            kept.push_back(line);
    return rewrite(dayPath(), kept);
}

void ReservationFiles::RemoveWeekReservation(const QString &days, const QString &start)
{
    const auto lines = readLines(weekPath(), RemoveLimit);
    if (!lines)
        return;
    std::vector<QByteArray> kept;
    for (const QByteArray &line : *lines) {
        const WeekReservation reservation = ParseWeekLine(fromShiftJis(line));
        if (reservation.days != days || reservation.start != start)
            kept.push_back(line);
    }
    rewrite(weekPath(), kept);
}

QString ReservationFiles::DayFileStamp() const
{
    return stampOf(dayPath());
}

QString ReservationFiles::WeekFileStamp() const
{
    return stampOf(weekPath());
}

QStringList ReservationFiles::DayLines() const
{
    return nonEmptyLines(dayPath());
}

QStringList ReservationFiles::WeekLines() const
{
    return nonEmptyLines(weekPath());
}

} // namespace korvanet
