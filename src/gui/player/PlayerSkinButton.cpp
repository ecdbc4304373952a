/*
 * A hand-painted push button with two looks, chosen by its constructor: a checkable preset key
 * with an amber lamp and its text, or a round button carrying a vector symbol. paintEvent picks
 * the look from the glyph, with None meaning a preset key. Each look reads the button's down,
 * checked, hover and enabled state at paint time, so the class keeps no state beyond the glyph. A
 * click can check a preset key but never uncheck it.
 */
#include "gui/player/PlayerSkinButton.h"

#include "gui/player/PlayerSkin.h"

#include <QPainter>
#include <QPainterPath>

namespace korvanet {
namespace {

// Every size is a fraction of r's width, so r is expected to be square; the default pen is 0.11 of
// that width with round ends and joins.
void drawGlyph(QPainter &p, SkinButton::Glyph glyph, QRectF r, QColor ink)
{
    using G = SkinButton::Glyph;
    const QPointF c = r.center();
    const qreal s = r.width();
    QPen pen(ink, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case G::Settings: {
        // Three sliders.
        for (int i = 0; i < 3; ++i) {
            const qreal y = r.top() + s * (0.22 + i * 0.28);
            p.drawLine(QPointF(r.left() + s * 0.1, y), QPointF(r.right() - s * 0.1, y));
            p.setBrush(ink);
            // (i * 2) % 3 gives 0, 2 and 1, so the three knobs sit at 0.3, 0.7 and 0.5 of the
            // width rather than in a column.
            p.drawEllipse(QPointF(r.left() + s * (0.3 + 0.2 * ((i * 2) % 3)), y), s * 0.1, s * 0.1);
            p.setBrush(Qt::NoBrush);
        }
        break;
    }
    case G::Files: {
        p.drawRoundedRect(QRectF(r.left() + s * 0.18, r.top() + s * 0.08, s * 0.64, s * 0.84), s * 0.06, s * 0.06);
        for (int i = 0; i < 3; ++i) {
            const qreal y = r.top() + s * (0.32 + i * 0.2);
            p.drawLine(QPointF(r.left() + s * 0.34, y), QPointF(r.right() - s * 0.34, y));
        }
        break;
    }
    case G::Reserve:
        // A circle with two hands from the centre, one pointing up and one to the lower right.
        p.drawEllipse(c, s * 0.4, s * 0.4);
        p.drawLine(c, c + QPointF(0, -s * 0.26));
        p.drawLine(c, c + QPointF(s * 0.18, s * 0.1));
        break;
    case G::Web:
        p.drawEllipse(c, s * 0.4, s * 0.4);
        // A narrow ellipse and a horizontal line inside the circle form a globe.
        p.drawEllipse(c, s * 0.17, s * 0.4);
        p.drawLine(c - QPointF(s * 0.4, 0), c + QPointF(s * 0.4, 0));
        break;
    case G::Record:
        p.setPen(Qt::NoPen);
        // The red fill takes ink's alpha, so on a disabled button the dot fades like the other
        // glyphs.
        p.setBrush(QColor(0xe0, 0x30, 0x30, ink.alpha()));
        p.drawEllipse(c, s * 0.3, s * 0.3);
        break;
    case G::StopRecord:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(c - QPointF(s * 0.25, s * 0.25), QSizeF(s * 0.5, s * 0.5)));
        break;
    case G::Sleep: {
        QPainterPath moon;
        moon.addEllipse(c, s * 0.38, s * 0.38);
        QPainterPath bite;
        bite.addEllipse(c + QPointF(s * 0.2, -s * 0.14), s * 0.32, s * 0.32);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Subtracting the offset circle from the disc leaves a crescent.
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case G::Sound:
    case G::Mute: {
        QPainterPath body;
        body.moveTo(r.left() + s * 0.08, c.y() - s * 0.14);
        body.lineTo(r.left() + s * 0.26, c.y() - s * 0.14);
        body.lineTo(r.left() + s * 0.5, c.y() - s * 0.36);
        body.lineTo(r.left() + s * 0.5, c.y() + s * 0.36);
        body.lineTo(r.left() + s * 0.26, c.y() + s * 0.14);
        body.lineTo(r.left() + s * 0.08, c.y() + s * 0.14);
        body.closeSubpath();
        p.setBrush(ink);
        // The filled body is also stroked with a thin round-joined pen to soften its corners; the
        // glyph pen is then restored for the waves or the cross.
        p.setPen(QPen(ink, s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        if (glyph == G::Sound) {
            // Angles are in sixteenths of a degree, so each arc runs from -45° to +45°, on the
            // side facing right.
            p.drawArc(QRectF(c.x() - s * 0.2, c.y() - s * 0.2, s * 0.4, s * 0.4), -45 * 16, 90 * 16);
            p.drawArc(QRectF(c.x() - s * 0.38, c.y() - s * 0.38, s * 0.76, s * 0.76), -45 * 16, 90 * 16);
        } else {
            p.drawLine(QPointF(r.left() + s * 0.64, c.y() - s * 0.16), QPointF(r.left() + s * 0.94, c.y() + s * 0.16));
            p.drawLine(QPointF(r.left() + s * 0.64, c.y() + s * 0.16), QPointF(r.left() + s * 0.94, c.y() - s * 0.16));
        }
        break;
    }
    case G::Hide:
        p.drawLine(QPointF(r.left() + s * 0.2, c.y() + s * 0.2), QPointF(r.right() - s * 0.2, c.y() + s * 0.2));
        break;
    case G::Close:
        p.drawLine(r.topLeft() + QPointF(s * 0.22, s * 0.22), r.bottomRight() - QPointF(s * 0.22, s * 0.22));
        p.drawLine(r.topRight() + QPointF(-s * 0.22, s * 0.22), r.bottomLeft() + QPointF(s * 0.22, -s * 0.22));
        break;
    case G::None:
        break;
    }
}

} // namespace

SkinButton::SkinButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    // Only text keys are checkable; the glyph constructor leaves the button uncheckable.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // With no focus policy, a click never moves keyboard focus onto the button.
    setFocusPolicy(Qt::NoFocus);
}

SkinButton::SkinButton(Glyph glyph, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph)
{
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize SkinButton::sizeHint() const
{
    return m_glyph == Glyph::None ? QSize(42, 21) : QSize(22, 22);
}

void SkinButton::nextCheckState()
{
    // The default would toggle; here a click only ever checks. A click on an unlit key turns it on
    // and emits toggled(true). A click on a lit key changes nothing, so only clicked is emitted.
    if (!isChecked())
        setChecked(true);
}

void SkinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_glyph == Glyph::None)
        paintPreset(p);
    else
        paintRound(p);
}

void SkinButton::paintPreset(QPainter &p)
{
    // The half-pixel inset puts the 1 px outline on pixel centres so it stays sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool down = isDown();
    const bool lit = isChecked();
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    // Hover brightens each channel by 12 unless the key is pressed, so the top red goes from 0x5a
    // to 0x66.
    const int lift = underMouse() && !down ? 12 : 0;
    face.setColorAt(0, down ? QColor(0x26, 0x28, 0x2d) : QColor(0x5a + lift, 0x5e + lift, 0x68 + lift));
    face.setColorAt(1, down ? QColor(0x33, 0x36, 0x3c) : QColor(0x2b + lift, 0x2e + lift, 0x34 + lift));
    p.setPen(QPen(QColor(0x0b, 0x0c, 0x0e), 1));
    p.setBrush(face);
    p.drawRoundedRect(r, 4, 4);
    if (!down) {
        p.setPen(QPen(QColor(255, 255, 255, 45), 1));
        p.drawLine(QPointF(r.left() + 4, r.top() + 1.5), QPointF(r.right() - 4, r.top() + 1.5));
    }
    // The key's lamp: a short bar on the left that glows amber while tuned.
    const QRectF lamp(r.left() + 5, r.center().y() - 4.5, 3, 9);
    // The glow is a translucent rectangle 2 px larger than the lamp on each side, drawn under the
    // lamp only while checked.
    if (lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 170, 40, 70));
        p.drawRoundedRect(lamp.adjusted(-2, -2, 2, 2), 3, 3);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(0xff, 0xb8, 0x3a) : QColor(0x1a, 0x1b, 0x1e));
    p.drawRoundedRect(lamp, 1.5, 1.5);
    p.setFont(skin::lampFont(10, true));
    p.setPen(lit ? QColor(0xff, 0xd8, 0x90) : QColor(0xd4, 0xd8, 0xde));
    // The text skips the 9 px lamp margin and drops 1 px while pressed, so the key seems to sink.
    p.drawText(r.adjusted(9, down ? 1 : 0, 0, down ? 1 : 0), Qt::AlignCenter, text());
}

void SkinButton::paintRound(QPainter &p)
{
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool down = isDown();
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    // Unlike a preset key, a disabled round button does not brighten under the mouse.
    const int lift = underMouse() && !down && isEnabled() ? 14 : 0;
    face.setColorAt(0, down ? QColor(0x22, 0x24, 0x28) : QColor(0x60 + lift, 0x64 + lift, 0x6e + lift));
    face.setColorAt(1, down ? QColor(0x30, 0x33, 0x38) : QColor(0x2a + lift, 0x2d + lift, 0x33 + lift));
    p.setPen(QPen(QColor(0x0b, 0x0c, 0x0e), 1));
    p.setBrush(face);
    p.drawEllipse(r);
    p.setPen(QPen(QColor(255, 255, 255, down ? 10 : 50), 1));
    p.setBrush(Qt::NoBrush);
    // A light arc from 30° to 150° runs across the top and is dimmed while pressed.
    p.drawArc(r.adjusted(1, 1, -1, -1), 30 * 16, 120 * 16);
    QColor ink(0xe4, 0xe7, 0xeb);
    if (!isEnabled())
        ink.setAlpha(80);
    // The glyph box is inset by 24% of the face width on each side: a 24 px button has a 22 px
    // face and a glyph box of about 11.4 px.
    const qreal inset = r.width() * 0.24;
    drawGlyph(p, m_glyph, r.adjusted(inset, inset, -inset, -inset), ink);
}

} // namespace korvanet
