/*
 * Widget that paints a VeskCrown part across its whole rectangle, or in a crownSize frame centred
 * in it. Each setter stores its value and schedules a repaint, and the colour is resolved from the
 * widget's palette at every paint.
 */
#include "VeskCrownView.h"

#include <QPainter>

#include <cmath>

VeskCrownView::VeskCrownView(VeskCrown::Part part, QWidget* parent)
    : QWidget(parent)
    , m_crown(part)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void VeskCrownView::setColor(std::optional<VeskColor> color)
{
    m_color = color;
    update();
}

void VeskCrownView::setCrownSize(const QSizeF& size)
{
    m_crownSize = size;
    updateGeometry();
    update();
}

QSize VeskCrownView::sizeHint() const
{
    if (m_crownSize.isEmpty())
        return QWidget::sizeHint();
    // Rounds up, so a 14 by 11.67 frame asks for 14 by 12.
    return {int(std::ceil(m_crownSize.width())), int(std::ceil(m_crownSize.height()))};
}

void VeskCrownView::paintEvent(QPaintEvent*)
{
    QRectF frame(rect());
    if (!m_crownSize.isEmpty())
        frame = QRectF(QPointF((width() - m_crownSize.width()) / 2.0, (height() - m_crownSize.height()) / 2.0),
                       m_crownSize);
    QPainter painter(this);
    const QColor fill = m_color ? m_color->resolve(this) : palette().color(foregroundRole());
    m_crown.fill(painter, frame, fill);
}
