/*
 * Paints a fixed-size filled button whose fill and text colour come from AccentFill for the
 * current enabled, hovered and pressed state. The title is kept in Qt's label form and always
 * measured and drawn through Mnemonics::shown. Hover is tracked by the enter and leave events, and
 * the focus ring shows only after focus arrives by Tab or Backtab.
 */
#include "ProminentButton.h"

#include "AccentFill.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"

#include <QFocusEvent>
#include <QPainter>

ProminentButton::ProminentButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(Mnemonics::escaped(text));
    setFont(PaletteStyle::systemFont(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Click focus is accepted too; focusInEvent keeps the ring for keyboard focus only.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Twelve pixels on each side of the title; the height is the font height plus 4 above and
    // below, but at least 24.
    return {metrics.horizontalAdvance(Mnemonics::shown(text())) + 2 * 12, std::max(24, metrics.height() + 2 * 4)};
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same state feeds both the fill and the text colour, so they always match.
    const AccentFill::State state{isEnabled(), m_hovered, isDown()};
    AccentFill::paint(painter, rect(), palette(), state);
    if (hasFocus() && m_keyboardFocus) {
        QColor ring = PaletteStyle::accent(palette());
        // The ring is the accent at 45 % alpha, drawn over the fill.
        ring.setAlphaF(0.45f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
    painter.setPen(AccentFill::content(palette(), state));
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
