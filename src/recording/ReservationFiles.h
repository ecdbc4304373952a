#pragma once

#include "recording/NewReservation.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace korvanet {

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
// comma-separated record per line). Every rewrite goes to a temporary file in the
// same folder, is flushed and then renamed over the old one, so a crash or a full
// disk leaves the old file whole. Main thread.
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
    // line without a title holds the same; false when the file could not be read or
    // rewritten (it then stays as it was).
    bool Add(const NewReservation &reservation);
    // Removes every one-time line whose first field contains `start`; false when the
    // file could not be read or rewritten (it then stays as it was).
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

    // Tests make a rewrite fail between writing the temporary file and the rename.
    void setBeforeRenameForTest(std::function<bool()> hook) { m_beforeRename = std::move(hook); }

Q_SIGNALS:
    // A file was rewritten here. Two changes within one second share a stamp, so
    // readers that must not miss one listen to this as well.
    void changed();

private:
    bool rewrite(const QString &path, const std::vector<QByteArray> &lines);
    bool removeDayLinesIf(const std::function<bool(const QByteArray &line)> &drop);

    QString m_folder;
    std::function<bool()> m_beforeRename;
};

} // namespace korvanet
