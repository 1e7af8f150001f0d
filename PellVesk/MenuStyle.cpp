/*
 * Turns the menu's text styles into pixel sizes and fonts and its tones into colours, passing the
 * shared work on to PaletteStyle. Fonts go from pixelSize() to systemFont() or monospaced(). Each
 * colour picks its dark or light value with isDark() on the palette given, so nothing is cached
 * between calls. tonedPalette() writes one such colour into a widget's text roles.
 */
#include "MenuStyle.h"

#include "PaletteStyle.h"

#include <QApplication>
#include <QWidget>

namespace MenuStyle {

using PaletteStyle::withAlpha;

int pixelSize(TextStyle style)
{
    // Headline shares Body's size and stands out only by the weight font() gives it; Caption and
    // Caption2 are alike.
    switch (style) {
    case TextStyle::Body: return 13;
    case TextStyle::Callout: return 12;
    case TextStyle::Subheadline: return 11;
    case TextStyle::Headline: return 13;
    case TextStyle::Caption: return 10;
    case TextStyle::Caption2: return 10;
    }
    // Reached only by a value outside the enum; it falls back to Body's size.
    return 13;
}

// Rounds to whole pixels first: 12.5 becomes 13.
QFont systemFont(double pixelSize, QFont::Weight weight) { return PaletteStyle::systemFont(qRound(pixelSize), weight); }

QFont font(TextStyle style, QFont::Weight weight)
{
    // Only a Normal Headline turns DemiBold; any weight asked for explicitly is kept.
    if (style == TextStyle::Headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    return systemFont(pixelSize(style), weight);
}

QFont monospaced(TextStyle style, QFont::Weight weight)
{
    // The shared fixed-width font takes a size but no weight, so the weight is set here
    // afterwards.
    QFont f = PaletteStyle::monospaced(pixelSize(style));
    f.setWeight(weight);
    return f;
}

bool isDark(const QPalette& palette) { return PaletteStyle::isDark(palette); }

QColor color(Tone tone, const QPalette& palette)
{
    const bool dark = isDark(palette);
    switch (tone) {
    case Tone::Primary: return PaletteStyle::primary(palette);
    case Tone::Secondary: return PaletteStyle::secondary(palette);
    case Tone::Green: return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x1E, 0x8E, 0x3E);
    case Tone::Orange: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xC2, 0x5E, 0x00);
    case Tone::Red: return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD7, 0x00, 0x15);
    case Tone::Accent: return accent(palette);
    case Tone::OnAccent: return QColor(Qt::white);
    }
    return PaletteStyle::primary(palette);
}

QColor dotGreen(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xC8, 0x40);
}

QColor dotOrange(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QColor dotGray(const QPalette& palette)
{
    // The gray dot is drawn at 30 % opacity.
    return withAlpha(isDark(palette) ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93), 0.3);
}

QColor separator(const QPalette& palette) { return PaletteStyle::separator(palette); }

QColor bannerBackground(const QPalette& palette) { return withAlpha(dotOrange(palette), 0.1); }

QColor accent(const QPalette& palette) { return PaletteStyle::accent(palette); }

QPalette tonedPalette(const QWidget& widget, Tone tone)
{
    // Taken from the surroundings because the widget's own palette already holds the previous
    // tone.
    const QPalette base = widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette();
    QPalette own = widget.palette();
    const QColor c = color(tone, base);
    // All three groups get the colour, so the text keeps its tone in an inactive or disabled
    // window; only WindowText and Text change.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::WindowText, c);
        own.setColor(group, QPalette::Text, c);
    }
    return own;
}

}  // namespace MenuStyle
