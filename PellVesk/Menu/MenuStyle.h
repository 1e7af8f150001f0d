#pragma once

#include "PaletteStyle.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// The menu's look: the text styles of the desktop the design was drawn for,
// in device-independent pixels, and its named colours on top of the shared
// palette style.
namespace MenuStyle {

using TextStyle = PaletteStyle::TextStyle;

using PaletteStyle::pixelSize;
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospaced(TextStyle style, QFont::Weight weight = QFont::Normal);

using Tone = PaletteStyle::Tone;

bool isDark(const QPalette& palette);
// Text and symbol colours; green and orange are the readable text variants.
QColor color(Tone tone, const QPalette& palette);
QPalette tonedPalette(const QWidget& widget, Tone tone);
// The colour of dividers and hairlines.
QColor separator(const QPalette& palette);
// The tint behind the error banner: orange at 10 %.
QColor bannerBackground(const QPalette& palette);
// The product colour of PellVesk in the current appearance.
QColor accent(const QPalette& palette);

}  // namespace MenuStyle
