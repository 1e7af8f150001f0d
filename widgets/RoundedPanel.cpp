/*
 * Paints a rounded rectangle from two optional colour rules, evaluated against the current palette
 * at every paint. A square panel with no stroke takes a separate path through fillInBands; any
 * other shape is built as a rounded path that is filled and then stroked.
 */
#include "RoundedPanel.h"

#include "BandedFill.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(int radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{}

void RoundedPanel::setFill(PaletteStyle::ColorRule fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedPanel::setStroke(PaletteStyle::ColorRule stroke, qreal width)
{
    m_stroke = std::move(stroke);
    m_strokeWidth = width;
    update();
}

void RoundedPanel::setRadius(int radius)
{
    m_radius = radius;
    update();
}

QColor RoundedPanel::fillColor() const
{
    // With no fill rule the panel reports transparent, as it paints nothing.
    return m_fill ? m_fill(palette()) : QColor(Qt::transparent);
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Square and unstroked (a sidebar's tint): the same pixels as the path.
    if (m_radius == 0 && !m_stroke) {
        // With no fill rule this case paints nothing at all.
        if (m_fill)
            fillInBands(painter, rect(), m_fill(palette()));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on the path, so insetting by half its width keeps it inside the widget;
    // a 2-pixel stroke moves the box in by 1.
    const qreal inset = m_stroke ? m_strokeWidth / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    if (m_fill)
        painter.fillPath(shape, m_fill(palette()));
    if (m_stroke) {
        painter.setPen(QPen(m_stroke(palette()), m_strokeWidth));
        painter.drawPath(shape);
    }
}
