#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <array>
#include <optional>

namespace korvanet {

// What the player window's display shows, worked out without widgets.
namespace player {

// Lamp colours as 0xRRGGBB (the original's &HFF, &H80, &HFFC0C0, &H800000 in BGR).
inline constexpr quint32 LampRed = 0xFF0000;
inline constexpr quint32 LampDarkRed = 0x800000;
inline constexpr quint32 LampLit = 0xC0C0FF;
inline constexpr quint32 LampUnlit = 0x000080;

// One digit cell: a digit 0–9 or blank (-1), with or without the decimal point.
struct DigitFace
{
    int digit = -1;
    bool point = false;
    bool operator==(const DigitFace &) const = default;
};

// `freq`: the four frequency cells, index 0 = rightmost.
std::array<DigitFace, 4> FrequencyFaces(const QString &text);
// `tokei`: the six clock digits hh mm ss in reading order.
std::array<int, 6> ClockDigits(QTime time);
// `hiduke`: the eight date digits yyyy mm dd in reading order.
std::array<int, 8> DateDigits(QDate date);
// `Label5(0..6)` fore colours, Sunday first.
std::array<quint32, 7> WeekdayLampColors(QDate date);
// Which listener lamp `Picture2` shows for a count: -1 none, 0, 1 or 2; nothing
// when the count leaves the lamps as they are.
std::optional<int> ListenerLamp(int count);

} // namespace player
} // namespace korvanet
