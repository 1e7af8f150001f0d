#pragma once

#include "PaletteStyle.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>

// The look the setup assistant's pages share: text styles, the hierarchical
// and named colours (worked out from the palette each time, so light and dark
// both hold), and symbol images tinted for one colour.
namespace SetupStyle {

// Text styles of the desktop the design was drawn for, in device-independent pixels.
using TextStyle = PaletteStyle::TextStyle;

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont textStyle(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospaced(int pixelSize);
using PaletteStyle::pixelSize;

// The assistant's greens and oranges are the vivid signal colours.
using Tone = PaletteStyle::Tone;

bool isDark(const QPalette& palette);
QColor color(Tone tone, const QPalette& palette);
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
// The faint fill that the design uses behind sidebars, chips and progress boxes.
QColor quaternary(const QPalette& palette);
QColor green(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor accent(const QPalette& palette);
// Text and symbols drawn on the accent colour.
QColor onAccent(const QPalette& palette);
// The fill of a card (the content background, a shade apart from the window).
QColor cardBackground(const QPalette& palette);
// The bar under the pages.
QColor barBackground(const QPalette& palette);

// A symbol image by its design name, square, tinted in one colour.
QPixmap symbol(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio);

}  // namespace SetupStyle
