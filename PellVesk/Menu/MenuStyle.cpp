#include "MenuStyle.h"

namespace MenuStyle {

QFont systemFont(double pixelSize, QFont::Weight weight) { return PaletteStyle::systemFont(qRound(pixelSize), weight); }

QFont font(TextStyle style, QFont::Weight weight)
{
    if (style == TextStyle::Headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    return systemFont(pixelSize(style), weight);
}

QFont monospaced(TextStyle style, QFont::Weight weight)
{
    QFont f = PaletteStyle::monospaced(pixelSize(style));
    f.setWeight(weight);
    return f;
}

bool isDark(const QPalette& palette) { return PaletteStyle::isDark(palette); }

QColor color(Tone tone, const QPalette& palette) { return PaletteStyle::color(tone, palette); }

QPalette tonedPalette(const QWidget& widget, Tone tone) { return PaletteStyle::tonedPalette(widget, tone); }

QColor separator(const QPalette& palette) { return PaletteStyle::separator(palette); }

QColor bannerBackground(const QPalette& palette)
{
    return PaletteStyle::withAlpha(PaletteStyle::dotOrange(palette), 0.1);
}

QColor accent(const QPalette& palette) { return PaletteStyle::accent(palette); }

}  // namespace MenuStyle
