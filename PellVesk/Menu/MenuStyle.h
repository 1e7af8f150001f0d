#pragma once

#include <QColor>
#include <QPalette>

// The menu's one colour of its own; its text styles, tones and other colours
// come from PaletteStyle.
namespace MenuStyle {

// The tint behind the error banner: orange at 10 %.
QColor bannerBackground(const QPalette& palette);

}  // namespace MenuStyle
