#pragma once

#include "gui/player/PlayerDisplay.h"

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace korvanet::skin {

// The player window's look, drawn in code so that it stays crisp at any scale.
// Geometry is in logical pixels of the fixed-size window.
inline constexpr QSize WindowSize{560, 252};
inline constexpr QRectF LcdRect{185, 36, 360, 124};
inline constexpr QPointF SpeakerCentre{96, 118};
inline constexpr qreal SpeakerRadius = 64;

// The frequency cells (index 0 = rightmost), clock and date cells.
QRectF frequencyCell(int index);
QRectF clockCell(int index);
QRectF dateCell(int index);
QRectF clockColon(int index);  // between hh:mm and mm:ss
QRectF dateSlash(int index);   // between yyyy/mm and mm/dd

QColor segmentLit();
QColor segmentGhost();
QColor rgb(quint32 value);

// Fonts of the printed and lit texts, sized in pixels.
QFont lampFont(int pixels, bool bold = false);

void paintBody(QPainter &p, QSizeF size);
void paintLcd(QPainter &p, QRectF rect);
void paintSpeaker(QPainter &p, QPointF centre, qreal radius);
// A seven-segment face: the lit segments of the digit over faint unlit ones.
void paintDigit(QPainter &p, QRectF cell, player::DigitFace face, QColor lit, QColor ghost);
void paintSeparator(QPainter &p, QRectF box, bool colon, QColor colour);

} // namespace korvanet::skin
