/*
 * Derives the accent face's colours from the palette's accent and whether the palette is dark, and
 * paints the face; paint() takes its colour from fill(), and content() gives the colour drawn on
 * top of it.
 */
#include "AccentFill.h"

#include "PaletteStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace AccentFill {

QColor fill(const QPalette& palette, State state)
{
    const QColor accent = PaletteStyle::accent(palette);
    const bool dark = PaletteStyle::isDark(palette);
    // Pressed is checked before hovered, so a pressed button gets the stronger 118 shade even
    // while hovered; hover alone gets 108.
    QColor fill = accent;
    if (state.pressed)
        fill = dark ? accent.lighter(118) : accent.darker(118);
    else if (state.hovered)
        fill = dark ? accent.lighter(108) : accent.darker(108);
    if (!state.enabled)
        fill.setAlphaF(0.45);
    return fill;
}

QColor content(const QPalette& palette, State state)
{
    QColor content = PaletteStyle::onAccent(palette);
    if (!state.enabled)
        content.setAlphaF(0.7);
    return content;
}

void paint(QPainter& painter, const QRectF& rect, const QPalette& palette, State state)
{
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge of the rounded outline inside rect.
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, fill(palette, state));
}

}  // namespace AccentFill
