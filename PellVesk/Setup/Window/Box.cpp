/*
 * A card widget: its contents are stacked in a vertical layout without margins or spacing, and
 * paintEvent draws a rounded background with a faint outline behind them.
 */
#include "Box.h"

#include "PaletteStyle.h"
#include "SetupStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Box::Box(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Box::addContent(QWidget* content)
{
    m_layout->addWidget(content);
}

QList<QWidget*> Box::contents() const
{
    QList<QWidget*> result;
    // Only the layout items that hold a widget are returned.
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget* w = m_layout->itemAt(i)->widget())
            result << w;
    }
    return result;
}

void Box::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel stroke on whole pixels instead of cutting it at the
    // widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    painter.fillPath(path, SetupStyle::cardBackground(palette()));
    QColor stroke = PaletteStyle::secondary(palette());
    // The outline keeps a quarter of the secondary colour's own alpha.
    stroke.setAlphaF(stroke.alphaF() * 0.25);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);
}
