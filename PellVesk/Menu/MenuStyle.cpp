/*
 * Builds the banner tint from PaletteStyle's orange for the given palette.
 */
#include "MenuStyle.h"

#include "PaletteStyle.h"

namespace MenuStyle {

QColor bannerBackground(const QPalette& palette)
{
    return PaletteStyle::withAlpha(PaletteStyle::dotOrange(palette), 0.1);
}

}  // namespace MenuStyle
