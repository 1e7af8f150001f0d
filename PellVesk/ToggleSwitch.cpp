/*
 * Paints a 38-by-22 rounded track with a round knob, at the right when on and at the left when
 * off, centred in whatever size the widget gets. A click only emits flipRequested through clicked.
 * The state changes only through setOn, and the empty nextCheckState keeps the button from
 * checking itself. A focus ring is drawn only when focus came from Tab or Backtab, which
 * focusInEvent records.
 */
#include "ToggleSwitch.h"

#include "MenuStyle.h"

#include <QFocusEvent>
#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // TabFocus lets only the keyboard give it focus, so a mouse click does not take focus.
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

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(38, 22);
    const QRectF track(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const bool dark = MenuStyle::isDark(palette());

    QColor trackColor;
    if (m_on) {
        trackColor = palette().color(QPalette::Active, QPalette::Highlight);
    } else {
        trackColor = MenuStyle::color(MenuStyle::Tone::Primary, palette());
        // When off, the track is a faint wash of the primary text colour, a little stronger on
        // dark palettes.
        trackColor.setAlphaF(dark ? 0.22f : 0.13f);
    }
    // Disabled halves whatever alpha the track has, on or off.
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.5f);
    // While the button is held down, the track is drawn darker.
    if (isDown())
        trackColor = trackColor.darker(112);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    // A corner radius of half the height gives fully round ends.
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const qreal inset = 2;
    // With the 22-pixel track the knob is 18 pixels across and sits 2 pixels in from each edge.
    const qreal knob = track.height() - 2 * inset;
    const qreal x = m_on ? track.right() - inset - knob : track.left() + inset;
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    // A faint shadow copy 0.6 pixels lower is painted first, so the knob covers all of it except
    // its lower rim.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.6));
    painter.setBrush(dark && !m_on ? QColor(0xCA, 0xCA, 0xCC) : QColor(Qt::white));
    painter.drawEllipse(knobRect);

    if (hasFocus() && m_keyboardFocus) {
        QColor ring = MenuStyle::accent(palette());
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), track.height() / 2 + 1.5,
                                track.height() / 2 + 1.5);
    }
}

void ToggleSwitch::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is, not where the pointer clicked.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}
