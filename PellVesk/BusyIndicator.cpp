/*
 * Draws a turning 100° arc over a faint full ring. A 50 ms timer, running only between show and
 * hide, moves it 30° per tick, so one turn takes 600 ms.
 */
#include "BusyIndicator.h"

#include "MenuStyle.h"

#include <QPainter>

BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the diameter, but at least 1.6: a diameter of 32 gives 3.2, and 16
    // gives 1.6.
    const qreal pen = std::max(1.6, m_diameter / 10.0);
    // The circle is centred in the widget and inset by half a stroke, so the stroke stays inside
    // the diameter.
    const QRectF box = QRectF((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0, m_diameter, m_diameter)
                           .adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor faint = MenuStyle::color(MenuStyle::Tone::Secondary, palette());
    faint.setAlphaF(faint.alphaF() * 0.35f);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(MenuStyle::color(MenuStyle::Tone::Secondary, palette()), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counter-clockwise. A start of -m_angle therefore
    // moves the arc clockwise as the angle grows.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
