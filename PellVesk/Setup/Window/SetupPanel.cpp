/*
 * Paints a rounded panel with a corner radius of 8, filled with SetupStyle's quaternary colour.
 */
#include "SetupPanel.h"

#include "SetupStyle.h"

#include <QPainter>
#include <QPainterPath>

SetupPanel::SetupPanel(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SetupPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = SetupStyle::quaternary(palette());
    // The fill keeps 40% of the colour's alpha; for example, 0.1 becomes 0.04.
    fill.setAlphaF(fill.alphaF() * 0.4);
    painter.fillPath(path, fill);
}
