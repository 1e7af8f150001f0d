/*
 * Draws an indeterminate busy animation in one of two looks, advanced by a timer that runs only
 * between a show event and the next hide event. Each timeout advances m_step and schedules a
 * repaint. For the arc, m_step is a rotation in degrees; for the spokes, it is the index of the
 * darkest spoke. paintEvent dispatches to the painter for the chosen look, which reads m_step.
 */
#include "BusyIndicator.h"

#include "PaletteStyle.h"

#include <QPainter>

namespace {
constexpr int spokes = 8;
}

BusyIndicator::BusyIndicator(int diameter, Look look, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_look(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The arc turns by 30° every 50 ms, the spokes by one every 100 ms.
    m_timer.setInterval(look == Look::Arc ? 50 : 100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The arc step wraps over 0..330 in twelve ticks, one turn per 600 ms; the spoke step
        // wraps over 0..7, one turn per 800 ms.
        m_step = m_look == Look::Arc ? (m_step + 30) % 360 : (m_step + 1) % spokes;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look == Look::Arc)
        paintArc(painter);
    else
        paintSpokes(painter);
}

void BusyIndicator::paintArc(QPainter& painter)
{
    // The stroke thickens with the size but never drops below 1.6: a diameter of 16 gives 1.6, and
    // 32 gives 3.2.
    const qreal pen = std::max(1.6, m_diameter / 10.0);
    // The square is centred in the widget and inset by half the stroke, so the whole stroke stays
    // inside it.
    const QRectF box = QRectF((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0, m_diameter, m_diameter)
                           .adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    const QColor secondary = PaletteStyle::secondary(palette());
    QColor faint = secondary;
    faint.setAlphaF(faint.alphaF() * 0.35f);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(secondary, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree; a growing m_step gives a more negative start, so
    // the 100° arc turns clockwise.
    painter.drawArc(box, -m_step * 16, 100 * 16);
}

void BusyIndicator::paintSpokes(QPainter& painter)
{
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    const QColor base = PaletteStyle::primary(palette());
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (m_step - i + spokes) % spokes;
        QColor c = base;
        // With m_step 3, spoke 3 has age 0 and alpha 0.85, spoke 1 has age 2 and alpha 0.675, and
        // spoke 4 has age 7 and alpha about 0.24.
        c.setAlphaF(0.15 + 0.7 * (1.0 - qreal(age) / spokes));
        painter.setPen(QPen(c, side / 9.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + side / 16.0));
        painter.restore();
    }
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
