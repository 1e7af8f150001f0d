/*
 * Derives the setup window's fills from the palette, choosing between light and dark shades
 * through PaletteStyle::isDark.
 */
#include "SetupStyle.h"

#include "PaletteStyle.h"

namespace SetupStyle {

QColor quaternary(const QPalette& palette)
{
    return PaletteStyle::withAlpha(palette.color(QPalette::WindowText), PaletteStyle::isDark(palette) ? 0.12 : 0.1);
}

QColor cardBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

QColor barBackground(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // lighter(112) brightens the window colour by 12 percent, and darker(104) divides its
    // brightness by 1.04.
    return PaletteStyle::isDark(palette) ? window.lighter(112) : window.darker(104);
}

}  // namespace SetupStyle
