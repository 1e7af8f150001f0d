/*
 * Paints a fixed 8 × 8 filled circle whose colour is looked up from the kind and the current
 * palette at each paint, so a new palette shows at the next repaint; setKind repaints only on a
 * real change.
 */
#include "StatusDot.h"

#include "PaletteStyle.h"

#include <QPainter>

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(8, 8);
    // Clicks and hovers pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusDot::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    update();
}

QColor StatusDot::color() const
{
    switch (m_kind) {
    case Kind::connected:
        return PaletteStyle::dotGreen(palette());
    case Kind::noConnectivity:
        return PaletteStyle::dotOrange(palette());
    case Kind::foreign: {
        QColor c = PaletteStyle::dotOrange(palette());
        // Foreign is the noConnectivity orange at half opacity.
        c.setAlphaF(0.5f);
        return c;
    }
    case Kind::idle:
        break;
    }
    return PaletteStyle::dotGray(palette());
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}
