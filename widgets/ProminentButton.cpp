#include "ProminentButton.h"

#include "Mnemonics.h"
#include "PaletteStyle.h"

#include <QFocusEvent>
#include <QPainter>

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(Mnemonics::escaped(text));
    setFont(PaletteStyle::systemFont(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QColor ProminentButton::fillColor() const
{
    QColor fill = PaletteStyle::accent(palette());
    if (!isEnabled())
        fill.setAlphaF(0.4f);
    else if (isDown())
        fill = fill.darker(118);
    else if (m_hovered)
        fill = fill.lighter(108);
    return fill;
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(Mnemonics::shown(text())) + 2 * 12, std::max(24, metrics.height() + 2 * 4)};
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, 6, 6);
    if (hasFocus() && m_keyboardFocus) {
        QColor ring = PaletteStyle::accent(palette());
        ring.setAlphaF(0.45f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    }
    // The accent is dark enough in light mode and light in dark mode; white
    // reads on the first, near-black on the second.
    painter.setPen(PaletteStyle::isDark(palette()) ? QColor(0x10, 0x1a, 0x2e) : QColor(Qt::white));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, Mnemonics::shown(text()));
}

void ProminentButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ProminentButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ProminentButton::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is, not where the pointer clicked.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}
