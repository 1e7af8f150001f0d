/*
 * Paints a one-pixel separator in the palette's separator colour. It is fixed at one pixel thick
 * across its orientation and expands along it.
 */
#include "Divider.h"

#include "BandedFill.h"
#include "PaletteStyle.h"

#include <QPainter>

Divider::Divider(QWidget* parent)
    : Divider(Qt::Horizontal, 0, parent)
{}

Divider::Divider(Qt::Orientation orientation, int leadingIndent, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_indent(leadingIndent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QSize Divider::sizeHint() const
{
    // The horizontal hint is the indent plus 1, so at least one pixel of line shows past the
    // indent.
    return m_orientation == Qt::Horizontal ? QSize(m_indent + 1, 1) : QSize(1, 1);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor line = PaletteStyle::separator(palette());
    if (m_orientation == Qt::Horizontal) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The indent sits at the leading edge: with a width of 100 and an indent of 16, the line
        // covers 16..99 left to right and 0..83 right to left.
        const QRect r = rtl ? QRect(0, 0, width() - m_indent, 1) : QRect(m_indent, 0, width() - m_indent, 1);
        painter.fillRect(r, line);
    } else {
        fillInBands(painter, QRect(0, 0, 1, height()), line);
    }
}
