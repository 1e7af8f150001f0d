/*
 * Draws an 8-by-8 filled circle whose colour follows its kind, taken from the current palette at
 * every paint so it follows light and dark; it ignores the mouse, so clicks go to the widget
 * beneath.
 */
#include "StatusDot.h"

#include "MenuStyle.h"

#include <QPainter>

StatusDot::StatusDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(8, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusDot::setKind(Kind kind)
{
    // Repaints only when the kind really changes; setting the same kind again does nothing.
    if (m_kind == kind)
        return;
    m_kind = kind;
    update();
}

QColor StatusDot::color() const
{
    switch (m_kind) {
    case Kind::connected: return MenuStyle::dotGreen(palette());
    case Kind::noConnectivity: return MenuStyle::dotOrange(palette());
    // A foreign dot uses the same orange as noConnectivity at half opacity, so the two share a hue
    // but differ in strength.
    case Kind::foreign: {
        QColor c = MenuStyle::dotOrange(palette());
        c.setAlphaF(0.5f);
        return c;
    }
    case Kind::idle: break;
    }
    // Idle, and any value the switch does not name, falls through to gray.
    return MenuStyle::dotGray(palette());
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}
