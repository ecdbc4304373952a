#pragma once

#include "recording/NewReservation.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvanet {

class FileWriter;
struct ReservationWriteOutcome;

// One line of reserve_day.dat: start and end as MinuteText, a preset key and a
// title. A line that does not parse has every field empty and is never started.
// `line` is the line as read, whatever it holds.
struct DayReservation
{
    QString start;
    QString end;
    QString station;
    QString title;
    QString line{};
};

// One line of reserve_week.dat: the day letters (日月火水木金土, Sunday first),
// start and end as TimeOfDayText (an end before the start runs past midnight), a preset key
// and a title.
struct WeekReservation
{
    QString days;
    QString start;
    QString end;
    QString station;
    QString title;
};

// The line rules every reader of the two files uses.
DayReservation ParseDayLine(const QString &line);
WeekReservation ParseWeekLine(const QString &line);

// "V1" … "V16" of the reservation page as "AM1" … "FM8"; empty for any other code.
QString StationOfCode(const QString &code);

// The day letters, Sunday first.
inline const QString DayLetters = QStringLiteral("日月火水木金土");

// The two reservation files in the program folder (Shift_JIS, CR LF, one quoted,
// comma-separated record per line). The lines in memory are the truth: a change is
// made there at once and the process's FileWriter rewrites the file on its own
// thread (a temporary file in the same folder, flushed, then renamed over the old
// one, so a crash or a full disk leaves the old file whole). While no change waits
// to be written, the lines are read again when the file changed on disk (a hand
// edit). Main thread.
class ReservationFiles : public QObject
{
    Q_OBJECT
public:
    explicit ReservationFiles(QString folder, QObject *parent = nullptr);

    QString dayPath() const;
    QString weekPath() const;
    // Creates the files that do not exist yet, empty.
    void CreateFiles();

    // Appends a checked reservation (see CheckNewReservation) to its file, unless a
    // line without a title holds the same; false when the file could not be read (it
    // then stays as it was).
    bool Add(const NewReservation &reservation);
    // Removes every one-time line whose first field contains `start`; false when the
    // file could not be read (it then stays as it was).
    bool RemoveRecorded(const QString &start);
    // Removes the one-time lines that read exactly `line`; false as above.
    bool RemoveDayLine(const QString &line);
    // Removes every weekly line with exactly these days and start.
    void RemoveWeekReservation(const QString &days, const QString &start);

    // The files' modification times, "yyyy.MM.dd hh:mm:ss", or "" when unreadable.
    QString DayFileStamp() const;
    QString WeekFileStamp() const;
    // The non-empty lines, in file order.
    QStringList DayLines() const;
    QStringList WeekLines() const;

    // `then` runs on this thread once every change made so far is on disk (or failed).
    void whenWritten(std::function<void()> then);

    // Tests make a rewrite fail between writing the temporary file and the rename.
    // Called on the writer's thread.
    void setBeforeRenameForTest(std::function<bool()> hook) { m_beforeRename = std::move(hook); }

Q_SIGNALS:
    // A file was rewritten here. Two changes within one second share a stamp, so
    // readers that must not miss one listen to this as well.
    void changed();

private:
    // One file's lines as the program knows them.
    struct Kept
    {
        std::optional<std::vector<QByteArray>> lines; // none until read
        QByteArray stamp;                             // the file's when read or written
        bool trusted = false;                         // that stamp tells a later change
        bool unsaved = false;                         // the file lacks a change yet
        quint64 changes = 0;
        // Set by the writer's thread, taken in by settle().
        std::shared_ptr<ReservationWriteOutcome> outcome;
    };
    // The lines of `path` now, or none when it cannot be read or holds more than `limit`.
    std::optional<std::vector<QByteArray>> linesOf(const QString &path, Kept &kept, qsizetype limit) const;
    void settle(Kept &kept) const;
    void rewrite(const QString &path, Kept &kept, std::vector<QByteArray> lines);
    bool removeDayLinesIf(const std::function<bool(const QByteArray &line)> &drop);
    QStringList nonEmptyLines(const QString &path, Kept &kept) const;

    QString m_folder;
    std::function<bool()> m_beforeRename;
    std::shared_ptr<FileWriter> m_writer;
    mutable Kept m_day;
    mutable Kept m_week;
};

} // namespace korvanet
