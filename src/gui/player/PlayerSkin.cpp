/*
 * Computes the player window's fixed layout and paints its parts with QPainter, keeping no state
 * between calls. The cell functions turn an index into a rectangle on the LCD. The separator
 * functions place their boxes from the right edge of the cell before them, so moving a cell moves
 * its separator too. Each paint function draws one layer and leaves the painter's pen and brush
 * changed, so callers set their own before drawing further. paintDigit builds a slanted
 * seven-segment face from a cell rectangle, lighting segments from a bit-mask table.
 */
#include "gui/player/PlayerSkin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace korvanet::skin {
namespace {

constexpr qreal FreqX = 197, FreqY = 48, FreqW = 36, FreqH = 60, FreqGap = 8;
constexpr qreal ClockX = 434, ClockY = 48, ClockW = 12, ClockH = 21;
constexpr qreal DateX = 434, DateY = 78, DateW = 9, DateH = 15;

} // namespace

QRectF frequencyCell(int index)
{
    // Index 0 is the rightmost cell, so the index is flipped to a count from the left: index 0
    // gives x = 197 + 3 × 44 = 329, and index 3 gives x = 197.
    const int fromLeft = 3 - index;
    return {FreqX + fromLeft * (FreqW + FreqGap), FreqY, FreqW, FreqH};
}

QRectF clockCell(int index)
{
    // Cells sit 2 px apart, with 8 px more after each pair to leave room for a colon: index 1 is
    // at 448 and index 2 at 470.
    const qreal x = ClockX + index * (ClockW + 2) + (index / 2) * 8;
    return {x, ClockY, ClockW, ClockH};
}

QRectF clockColon(int index)
{
    const QRectF after = clockCell(index * 2 + 1);
    return {after.right() + 1, ClockY, 8, ClockH};
}

QRectF dateCell(int index)
{
    // Digits 0–3 are the year, 4–5 the month and 6–7 the day; each later group moves 7 px further
    // right to make room for the slash before it.
    const int group = index < 4 ? 0 : (index < 6 ? 1 : 2);
    const qreal x = DateX + index * (DateW + 2) + group * 7;
    return {x, DateY, DateW, DateH};
}

QRectF dateSlash(int index)
{
    // Slash 0 follows the fourth year digit, which ends at 476, so it spans 477–484 just before
    // the month at 485; any other index gives the slash after the month.
    const QRectF after = dateCell(index == 0 ? 3 : 5);
    return {after.right() + 1, DateY, 7, DateH};
}

QColor segmentLit()
{
    return QColor(0xa8, 0xe6, 0xff);
}

QColor segmentGhost()
{
    return QColor(0x12, 0x2c, 0x3c);
}

QColor rgb(quint32 value)
{
    // The top byte of the value is ignored, so 0xRRGGBB values give an opaque colour.
    return QColor::fromRgb(QRgb(value));
}

QFont lampFont(int pixels, bool bold)
{
    QFont font(QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("VL PGothic")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void paintBody(QPainter &p, QSizeF size)
{
    const QRectF outer(QPointF(0.5, 0.5), size - QSizeF(1, 1));
    QLinearGradient shell(outer.topLeft(), outer.bottomLeft());
    shell.setColorAt(0, QColor(0x4a, 0x4e, 0x57));
    shell.setColorAt(0.08, QColor(0x33, 0x36, 0x3d));
    shell.setColorAt(1, QColor(0x17, 0x19, 0x1d));
    p.setPen(QPen(QColor(0x0a, 0x0b, 0x0d), 1));
    p.setBrush(shell);
    p.drawRoundedRect(outer, 18, 18);
    // A bevel just inside the edge.
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 17, 17);
    // The brushed top strip that carries the name.
    const QRectF strip(12, 6, size.width() - 24, 24);
    QLinearGradient metal(strip.topLeft(), strip.bottomLeft());
    metal.setColorAt(0, QColor(0x8c, 0x91, 0x9b));
    metal.setColorAt(0.5, QColor(0x6b, 0x70, 0x7a));
    metal.setColorAt(1, QColor(0x50, 0x54, 0x5c));
    p.setPen(QPen(QColor(0x26, 0x28, 0x2d), 1));
    p.setBrush(metal);
    p.drawRoundedRect(strip, 7, 7);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(strip.left() + 8, strip.top() + 1.5), QPointF(strip.right() - 8, strip.top() + 1.5));
}

void paintLcd(QPainter &p, QRectF rect)
{
    // The recess, then the glass.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0c, 0x0d, 0x10));
    // The recess is 3 px larger on each side and drawn first, so the glass covers all of it but a
    // dark rim.
    p.drawRoundedRect(rect.adjusted(-3, -3, 3, 3), 10, 10);
    QLinearGradient glass(rect.topLeft(), rect.bottomLeft());
    glass.setColorAt(0, QColor(0x07, 0x17, 0x24));
    glass.setColorAt(1, QColor(0x03, 0x0b, 0x12));
    p.setBrush(glass);
    p.setPen(QPen(QColor(0x2a, 0x3a, 0x46), 1));
    p.drawRoundedRect(rect, 8, 8);
    // A faint reflection across the upper half.
    QPainterPath shine;
    shine.moveTo(rect.left() + 8, rect.top() + 1);
    shine.lineTo(rect.right() - 8, rect.top() + 1);
    shine.lineTo(rect.right() - 8, rect.top() + rect.height() * 0.28);
    shine.cubicTo(rect.center().x() + 60, rect.top() + rect.height() * 0.42,
                  rect.center().x() - 80, rect.top() + rect.height() * 0.18,
                  rect.left() + 8, rect.top() + rect.height() * 0.36);
    shine.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 10));
    p.setPen(Qt::NoPen);
    p.drawPath(shine);
    // The divider between the tuning and the clock side.
    p.setPen(QPen(QColor(0x1c, 0x33, 0x44), 1));
    // The divider's x is fixed rather than taken from rect; 424.5 falls between the frequency
    // side's labels, which end at 422, and the clock cells, which start at 434.
    p.drawLine(QPointF(424.5, rect.top() + 10), QPointF(424.5, rect.bottom() - 10));
}

void paintSpeaker(QPainter &p, QPointF centre, qreal radius)
{
    // Chrome ring.
    QLinearGradient ring(centre - QPointF(0, radius), centre + QPointF(0, radius));
    ring.setColorAt(0, QColor(0xc9, 0xcd, 0xd4));
    ring.setColorAt(0.5, QColor(0x6e, 0x73, 0x7c));
    ring.setColorAt(1, QColor(0xb0, 0xb4, 0xbb));
    p.setPen(QPen(QColor(0x14, 0x15, 0x18), 1));
    p.setBrush(ring);
    p.drawEllipse(centre, radius + 5, radius + 5);
    QRadialGradient cone(centre, radius);
    cone.setColorAt(0, QColor(0x2c, 0x2f, 0x35));
    cone.setColorAt(1, QColor(0x16, 0x18, 0x1b));
    p.setBrush(cone);
    p.drawEllipse(centre, radius, radius);
    // Perforations on a hexagonal grid.
    p.setPen(Qt::NoPen);
    const qreal step = 7.0;
    for (int row = -10; row <= 10; ++row) {
        const qreal y = centre.y() + row * step * 0.866;
        // Odd rows, negative ones included since their remainder is -1, move half a step so they
        // interleave with the rows around them.
        const qreal shift = (row % 2) ? step / 2 : 0;
        for (int col = -10; col <= 10; ++col) {
            const QPointF hole(centre.x() + col * step + shift, y);
            const qreal d = QLineF(hole, centre).length();
            // Holes whose centre lies within 6 px of the cone's edge are skipped. The grid reaches
            // 70 px sideways and about 61 px up and down, so it fills the cone only while radius -
            // 6 stays under about 61.
            if (d > radius - 6)
                continue;
            p.setBrush(QColor(0x05, 0x05, 0x06));
            p.drawEllipse(hole, 2.1, 2.1);
            p.setBrush(QColor(255, 255, 255, 18));
            p.drawEllipse(hole + QPointF(0, 1.3), 1.2, 0.6);
        }
    }
}

namespace {

// Segments a–g as bit masks for 0–9.
constexpr int Segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// One segment as a hexagon between two points, `w` thick.
QPolygonF segment(QPointF a, QPointF b, qreal w)
{
    const QLineF line(a, b);
    const QPointF dir = (b - a) / line.length();
    const QPointF n(-dir.y(), dir.x());
    const qreal h = w / 2;
    return QPolygonF{a + dir * 0.0, a + dir * h + n * h, b - dir * h + n * h, b, b - dir * h - n * h,
                     a + dir * h - n * h};
}

} // namespace

void paintDigit(QPainter &p, QRectF cell, player::DigitFace face, QColor lit, QColor ghost)
{
    // Thickness scales with the cell but never drops below 1.6 px: a 36 px frequency cell gives
    // 6.12, while a 9 px date cell would give 1.53 and so uses 1.6.
    const qreal w = qMax(1.6, cell.width() * 0.17);
    const qreal gap = w * 0.28;
    const qreal slant = cell.width() * 0.12; // italic lean of the faces
    const qreal left = cell.left() + w / 2 + slant;
    const qreal right = cell.right() - w / 2 - cell.width() * 0.16;
    const qreal top = cell.top() + w / 2;
    const qreal bottom = cell.bottom() - w / 2;
    const qreal mid = (top + bottom) / 2;
    // The shift grows from zero at the top to the full slant at the bottom. Because left was
    // already moved right by slant, the lower-left corner lands back near the cell's edge and the
    // face leans right.
    const auto at = [&](qreal x, qreal y) {
        // Lean: shift by height above the bottom.
        return QPointF(x - slant * (y - top) / (bottom - top), y);
    };
    const QPointF tl = at(left, top), tr = at(right, top), ml = at(left, mid), mr = at(right, mid),
                  bl = at(left, bottom), br = at(right, bottom);
    const auto shortened = [gap](QPointF a, QPointF b) {
        const QPointF d = (b - a) / QLineF(a, b).length();
        return std::pair{a + d * gap, b - d * gap};
    };
    // The order is top, upper right, lower right, bottom, lower left, upper left, middle; bit s of
    // the mask lights entry s.
    const std::pair<QPointF, QPointF> ends[7] = {shortened(tl, tr), shortened(tr, mr), shortened(mr, br),
                                                 shortened(bl, br), shortened(ml, bl), shortened(tl, ml),
                                                 shortened(ml, mr)};
    // A digit outside 0–9, such as a negative one, leaves every segment unlit, so only the ghost
    // face shows.
    const int mask = face.digit >= 0 && face.digit <= 9 ? Segments[face.digit] : 0;
    p.setPen(Qt::NoPen);
    for (int s = 0; s < 7; ++s) {
        const bool on = mask & (1 << s);
        p.setBrush(on ? lit : ghost);
        p.drawPolygon(segment(ends[s].first, ends[s].second, w));
    }
    const QPointF dot(cell.right() - w * 0.55, bottom);
    p.setBrush(face.point ? lit : ghost);
    p.drawEllipse(dot, w * 0.62, w * 0.62);
}

void paintSeparator(QPainter &p, QRectF box, bool colon, QColor colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal r = qMax(1.0, box.width() * 0.16);
    if (colon) {
        p.drawEllipse(QPointF(box.center().x(), box.top() + box.height() * 0.32), r, r);
        p.drawEllipse(QPointF(box.center().x() - 1, box.top() + box.height() * 0.72), r, r);
    } else {
        // The slash is drawn with the pen alone, round-capped and 1.3 times the radius wide. It
        // runs from the top right to the bottom left, 1.5 px inside the box.
        p.setPen(QPen(colour, r * 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(box.right() - 1.5, box.top() + 1.5), QPointF(box.left() + 1.5, box.bottom() - 1.5));
    }
}

} // namespace korvanet::skin
