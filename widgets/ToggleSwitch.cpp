/*
 * Paints an on/off switch in one of two looks fixed at construction: the menu look uses the
 * palette's highlight colour and keeps room around its track for a focus ring, the page look uses
 * the accent colour. A click only emits flipRequested, since nextCheckState does nothing; m_on
 * changes only through setOn, which repaints on a real change. focusInEvent records whether focus
 * came by Tab, and the menu look draws its ring only then.
 */
#include "ToggleSwitch.h"

#include "PaletteStyle.h"

#include <QFocusEvent>
#include <QPainter>

ToggleSwitch::ToggleSwitch(Look look, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Focus comes by Tab only, not by clicking.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString());
    connect(this, &QAbstractButton::clicked, this, &ToggleSwitch::flipRequested);
}

void ToggleSwitch::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    // Menu: the 38 × 22 track grown by menuRingRoom on every side gives 44 × 28; page: exactly the
    // 36 × 20 track.
    return m_look == Look::Menu
               ? QSize(38, 22).grownBy(QMargins(menuRingRoom, menuRingRoom, menuRingRoom, menuRingRoom))
               : QSize(36, 20);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look == Look::Menu)
        paintMenuLook(painter);
    else
        paintPageLook(painter);
}

void ToggleSwitch::paintMenuLook(QPainter& painter)
{
    const QSizeF size(38, 22);
    const QRectF track(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const bool dark = PaletteStyle::isDark(palette());

    QColor trackColor;
    if (m_on) {
        trackColor = palette().color(QPalette::Active, QPalette::Highlight);
    } else {
        trackColor = PaletteStyle::primary(palette());
        // The off track is the primary colour made faint, a little stronger on a dark palette (22
        // % against 13 %).
        trackColor.setAlphaF(dark ? 0.22f : 0.13f);
    }
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.5f);
    // A held-down switch shows a slightly darker track.
    if (isDown())
        trackColor = trackColor.darker(112);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const qreal inset = 2;
    // With the 22 px track and a 2 px inset the knob is 18 px wide, at left + 2 when off and at
    // right − 20 when on.
    const qreal knob = track.height() - 2 * inset;
    const qreal x = m_on ? track.right() - inset - knob : track.left() + inset;
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    // A translucent black copy 0.6 px lower, drawn first, is the knob's shadow.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.6));
    painter.setBrush(dark && !m_on ? QColor(0xCA, 0xCA, 0xCC) : QColor(Qt::white));
    painter.drawEllipse(knobRect);

    if (showsFocusRing()) {
        // In the accent at full strength: a tinted ring fades into the panel
        // (it stood at little more than 1.5:1 against it).
        painter.setPen(QPen(PaletteStyle::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), track.height() / 2 + 2, track.height() / 2 + 2);
    }
}

void ToggleSwitch::paintPageLook(QPainter& painter)
{
    const QPalette& pal = palette();
    const QRectF track = QRectF(0, 0, 36, 20).translated((width() - 36) / 2.0, (height() - 20) / 2.0);

    const QColor off = PaletteStyle::withAlpha(PaletteStyle::primary(pal), PaletteStyle::isDark(pal) ? 0.25 : 0.15);
    const QColor on = PaletteStyle::accent(pal);
    // Disabled halves the opacity of everything drawn after this, ring included.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? on : off);
    painter.drawRoundedRect(track, 10, 10);

    const qreal knob = 16;
    // A 16 px knob in the 20 px track leaves 2 px above and below; its shadow sits 0.5 px lower.
    const qreal x = m_on ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    // Unlike the menu look, this ring does not check how the focus arrived.
    if (hasFocus()) {
        // The accent at full strength: at half of it the ring hardly stood
        // out from the page.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(on, 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 11, 11);
    }
}

void ToggleSwitch::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is, not where the pointer clicked.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}
