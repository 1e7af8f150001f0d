#include "SetupStyle.h"

#include "PaletteStyle.h"

#include "Symbols.h"

namespace SetupStyle {

using PaletteStyle::withAlpha;

QFont systemFont(int pixelSize, QFont::Weight weight) { return PaletteStyle::systemFont(pixelSize, weight); }

QFont textStyle(TextStyle style, QFont::Weight weight) { return systemFont(pixelSize(style), weight); }

QFont monospaced(int pixelSize) { return PaletteStyle::monospaced(pixelSize); }

bool isDark(const QPalette& palette) { return PaletteStyle::isDark(palette); }

QColor primary(const QPalette& palette) { return PaletteStyle::primary(palette); }

QColor secondary(const QPalette& palette) { return PaletteStyle::secondary(palette); }

QColor quaternary(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.12 : 0.1);
}

QColor green(const QPalette& palette) { return PaletteStyle::signalGreen(palette); }

QColor orange(const QPalette& palette) { return PaletteStyle::signalOrange(palette); }

QColor accent(const QPalette& palette) { return PaletteStyle::accent(palette); }

QColor onAccent(const QPalette& palette) { return PaletteStyle::onAccent(palette); }

QColor cardBackground(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor barBackground(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    return isDark(palette) ? window.lighter(112) : window.darker(104);
}

QColor color(Tone tone, const QPalette& palette) { return PaletteStyle::color(tone, palette); }

QPixmap symbol(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    return Symbols::pixmap(name, pixelSize, color, devicePixelRatio);
}

}  // namespace SetupStyle
