/*
 * Paints a one-pixel line in the palette's primary colour at low opacity (16% when dark, 12%
 * otherwise). A horizontal line stretches in width and leaves its leading indent unpainted.
 */
#include "SetupDivider.h"

#include "SetupStyle.h"

#include <QPainter>

SetupDivider::SetupDivider(Qt::Orientation orientation, int leadingIndent, QWidget* parent)
    : QWidget(parent), m_orientation(orientation), m_indent(leadingIndent)
{
    if (orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// The width hint of indent plus one keeps at least one painted pixel past the indent.
QSize SetupDivider::sizeHint() const { return m_orientation == Qt::Horizontal ? QSize(m_indent + 1, 1) : QSize(1, 1); }

void SetupDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor line = SetupStyle::primary(palette());
    line.setAlphaF(SetupStyle::isDark(palette()) ? 0.16 : 0.12);
    if (m_orientation == Qt::Horizontal) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The indent is on the left in left-to-right layouts and on the right otherwise. With
        // width 200 and indent 16, x 16 to 199 is painted, or 0 to 183.
        const QRect r = rtl ? QRect(0, 0, width() - m_indent, 1) : QRect(m_indent, 0, width() - m_indent, 1);
        painter.fillRect(r, line);
    } else {
        painter.fillRect(QRect(0, 0, 1, height()), line);
    }
}
