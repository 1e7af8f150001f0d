#pragma once

#include <QColor>
#include <QPalette>

// The fills the setup assistant draws that no other window shares; its text
// styles, tones and symbols come from PaletteStyle and Symbols.
namespace SetupStyle {

// The faint fill behind sidebars, chips and progress boxes. Unlike
// PaletteStyle::quaternary it takes the text colour of the palette's current
// colour group, so an inactive or disabled window's fill follows that group.
QColor quaternary(const QPalette& palette);
// The fill of a card (the content background, a shade apart from the window).
QColor cardBackground(const QPalette& palette);
// The bar under the pages.
QColor barBackground(const QPalette& palette);

}  // namespace SetupStyle
