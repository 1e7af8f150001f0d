/*
 * Draws eight spokes around the centre. While the widget is shown, a 100 ms timer moves the
 * darkest spoke on by one place. Hiding the widget stops the timer.
 */
#include "SetupSpinner.h"

#include "SetupStyle.h"

#include <QPainter>

namespace {
constexpr int spokes = 8;
}

SetupSpinner::SetupSpinner(int pixelSize, QWidget* parent) : QWidget(parent), m_size(pixelSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps from 7 back to 0.
        m_phase = (m_phase + 1) % spokes;
        update();
    });
}

void SetupSpinner::showEvent(QShowEvent*) { m_timer.start(); }

void SetupSpinner::hideEvent(QHideEvent*) { m_timer.stop(); }

void SetupSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side bounds the spokes, so they fit a non-square widget.
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QColor base = SetupStyle::primary(palette());
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current phase is darkest; the ones behind it fade.
        const int age = (m_phase - i + spokes) % spokes;
        QColor c = base;
        c.setAlphaF(0.15 + 0.7 * (1.0 - qreal(age) / spokes));
        painter.setPen(QPen(c, side / 9.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / spokes);
        // Each spoke ends side/16 short of the edge, which is more than the round cap's overhang
        // of half the pen width (side/18).
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + side / 16.0));
        painter.restore();
    }
}
