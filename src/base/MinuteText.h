#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

namespace korvanet {

// A minute as the program writes it everywhere: recorded.ini's Start, the lines of
// reserve_day.dat, the stream's description and the log. Changing it changes files
// that other programs and earlier versions read.
inline const QString MinuteFormat = QStringLiteral("yyyy/MM/dd hh:mm");
// A time of day the same way: the lines of reserve_week.dat, the wake-up time.
inline const QString TimeOfDayFormat = QStringLiteral("hh:mm");

inline QString MinuteText(const QDateTime &when)
{
    return when.toString(MinuteFormat);
}

// Invalid when the text is no minute of the calendar.
inline QDateTime MinuteFromText(const QString &text)
{
    return QDateTime::fromString(text, MinuteFormat);
}

// The minute with its seconds, where a text must change every second.
inline QString SecondText(const QDateTime &when)
{
    return when.toString(MinuteFormat + QStringLiteral(":ss"));
}

inline QString TimeOfDayText(const QTime &time)
{
    return time.toString(TimeOfDayFormat);
}

inline QString TimeOfDayText(const QDateTime &when)
{
    return when.toString(TimeOfDayFormat);
}

// Invalid when the text is no time of day ("24:00", "7:5").
inline QTime TimeOfDayFromText(const QString &text)
{
    return QTime::fromString(text, TimeOfDayFormat);
}

} // namespace korvanet
