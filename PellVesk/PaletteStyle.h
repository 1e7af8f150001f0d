#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// What the menu and the setup assistant draw alike: the system fonts at a
// pixel size and the colours that come straight from the palette (worked out
// each time, so that light and dark both hold). Each window's own style adds
// its text styles and named colours on top.
namespace PaletteStyle {

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(int pixelSize);

bool isDark(const QPalette& palette);
QColor withAlpha(QColor color, qreal alpha);
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
// The product colour of PellVesk in the current appearance.
QColor accent(const QPalette& palette);
// The colour of dividers and hairlines.
QColor separator(const QPalette& palette);

}  // namespace PaletteStyle
