/*
 * Builds fonts at a given pixel size from the application's font or the system's fixed-width font.
 * Colours come from VeskColor and VeskApp for the palette passed in, worked out on every call.
 */
#include "PaletteStyle.h"

#include "VeskApp.h"
#include "VeskColor.h"

#include <QApplication>
#include <QFontDatabase>

namespace PaletteStyle {

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    // Only size and weight are changed; the family and the rest follow the application font.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospaced(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

bool isDark(const QPalette& palette) { return VeskColor::isDark(palette); }

QColor withAlpha(QColor color, qreal alpha)
{
    // The colour comes in by value, so the caller's own stays untouched.
    color.setAlphaF(float(alpha));
    return color;
}

QColor primary(const QPalette& palette) { return VeskColor::primaryText(palette); }

QColor secondary(const QPalette& palette) { return VeskColor::secondaryText(palette); }

QColor accent(const QPalette& palette) { return VeskApp(VeskApp::pell).color().resolve(palette); }

// Primary text at 16 % opacity on dark palettes, 12 % on light ones.
QColor separator(const QPalette& palette) { return withAlpha(primary(palette), isDark(palette) ? 0.16 : 0.12); }

}  // namespace PaletteStyle
