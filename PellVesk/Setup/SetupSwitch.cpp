/*
 * Draws a checkable button as a 36×20 capsule track with a white round knob. The track takes the
 * accent colour when checked and a faint primary tint when not, and the knob sits at the right or
 * the left end to match. Painting reads only the button's checked, enabled and focus state, so
 * toggling needs no extra bookkeeping.
 */
#include "SetupSwitch.h"

#include "SetupStyle.h"

#include <QPainter>
#include <QPainterPath>

SetupSwitch::SetupSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SetupSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The track is centred in whatever rectangle the layout gives: a 40×24 widget puts it at (2,
    // 2).
    const QRectF track = QRectF(0, 0, 36, 20).translated((width() - 36) / 2.0, (height() - 20) / 2.0);

    QColor off = SetupStyle::primary(pal);
    off.setAlphaF(SetupStyle::isDark(pal) ? 0.25 : 0.15);
    const QColor on = SetupStyle::accent(pal);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, 10, 10);

    const qreal knob = 16;
    // The 16-pixel knob keeps a 2-pixel inset: checked it starts at left + 36 − 2 − 16 = left +
    // 18, unchecked at left + 2.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // A translucent black circle drawn 0.5 pixel lower than the white knob acts as its shadow.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    if (hasFocus()) {
        QColor ring = on;
        ring.setAlphaF(0.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ring, 2));
        // The focus ring is the track grown by 1 pixel on each side, with the radius raised from
        // 10 to 11 to match.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 11, 11);
    }
}
