#pragma once

#include <QAbstractButton>

namespace korvanet {

// A button of the player window's skin: a preset key with its lamp, or a small
// round button carrying a drawn symbol.
class SkinButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Glyph { None, Settings, Files, Reserve, Web, Record, StopRecord, Sleep, Sound, Mute, Hide, Close };

    // A preset key: checkable, and a click on the lit key leaves it lit (the
    // window decides what a second click means).
    SkinButton(const QString &text, QWidget *parent);
    SkinButton(Glyph glyph, const QString &toolTip, QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;

private:
    void paintPreset(QPainter &p);
    void paintRound(QPainter &p);

    Glyph m_glyph = Glyph::None;
};

} // namespace korvanet
