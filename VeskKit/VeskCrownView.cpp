#include "VeskCrownView.h"

#include <QPainter>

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

void VeskCrownView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor fill = m_color ? m_color->resolve(this) : palette().color(foregroundRole());
    m_crown.fill(painter, QRectF(rect()), fill);
}
