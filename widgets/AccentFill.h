#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

// The accent-filled face of a page's main action, which ActionButton's
// prominent kind and ProminentButton share: a rounded rectangle in the accent,
// a shade deeper when the pointer is on it and more while it is pressed
// (lighter instead in dark, where the accent is the pale one), faded when
// disabled, with its title and symbol in PaletteStyle::onAccent.
namespace AccentFill {

struct State {
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
};

QColor fill(const QPalette& palette, State state);
// The colour of the title and symbol on the fill.
QColor content(const QPalette& palette, State state);
// Fills `rect` (the button's whole rect) with the face; the painter antialiases.
void paint(QPainter& painter, const QRectF& rect, const QPalette& palette, State state);

}  // namespace AccentFill
