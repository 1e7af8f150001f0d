/*
 * Maps the design's text styles to pixel sizes and fonts, and its tones to colours for a given
 * palette. Most of the work is passed on to PaletteStyle. Green, orange, the quaternary tint and
 * the bar background choose a variant through isDark.
 */
#include "SetupStyle.h"

#include "PaletteStyle.h"

#include "Symbols.h"

namespace SetupStyle {

using PaletteStyle::withAlpha;

QFont systemFont(int pixelSize, QFont::Weight weight) { return PaletteStyle::systemFont(pixelSize, weight); }

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::Body: return 13;
    case TextStyle::Callout: return 12;
    case TextStyle::Caption: return 10;
    case TextStyle::Title3: return 15;
    case TextStyle::Subheadline: return 11;
    }
    // Fallback for a value outside the enum's cases; it matches Body.
    return 13;
}

QFont textStyle(TextStyle style, QFont::Weight weight) { return systemFont(pixelSize(style), weight); }

QFont monospaced(int pixelSize) { return PaletteStyle::monospaced(pixelSize); }

bool isDark(const QPalette& palette) { return PaletteStyle::isDark(palette); }

QColor primary(const QPalette& palette) { return PaletteStyle::primary(palette); }

QColor secondary(const QPalette& palette) { return PaletteStyle::secondary(palette); }

QColor quaternary(const QPalette& palette)
{
    // The window text colour with alpha 0.12 on dark palettes and 0.1 on light ones.
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.12 : 0.1);
}

QColor green(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xCD, 0x41);
}

QColor orange(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QColor accent(const QPalette& palette) { return PaletteStyle::accent(palette); }

QColor onAccent(const QPalette& palette)
{
    const QColor a = accent(palette);
    // Relative luminance (sRGB, roughly): pale colours take dark text.
    const qreal luminance = 0.2126 * a.redF() + 0.7152 * a.greenF() + 0.0722 * a.blueF();
    return luminance > 0.45 ? QColor(0x10, 0x1B, 0x2E) : QColor(Qt::white);
}

QColor cardBackground(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor barBackground(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // Dark palettes lighten the window colour by 12% and light ones darken it by about 4%, so the
    // bar stands out either way.
    return isDark(palette) ? window.lighter(112) : window.darker(104);
}

QColor color(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::Primary: return primary(palette);
    case Tone::Secondary: return secondary(palette);
    case Tone::Green: return green(palette);
    case Tone::Orange: return orange(palette);
    case Tone::Accent: return accent(palette);
    // White ignores the palette.
    case Tone::White: return QColor(Qt::white);
    }
    // Fallback for a value outside the enum's cases.
    return primary(palette);
}

QPixmap symbol(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    return Symbols::pixmap(name, pixelSize, color, devicePixelRatio);
}

}  // namespace SetupStyle
