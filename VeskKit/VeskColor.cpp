/*
 * Turns a light/dark pair of 0xRRGGBB values into a QColor at the moment it is drawn. The variant
 * is chosen by asking PaletteStyle whether the given palette is dark, and the text colours are
 * passed straight through from PaletteStyle.
 */
#include "VeskColor.h"

#include "PaletteStyle.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

QColor VeskColor::resolve(const QPalette& palette) const
{
    return fromHex(isDark(palette) ? m_dark : m_light);
}

QColor VeskColor::resolve(const QWidget* widget) const
{
    return widget ? resolve(widget->palette()) : resolve();
}

QColor VeskColor::resolve() const
{
    return resolve(QGuiApplication::palette());
}

const VeskColor& VeskColor::veskGold()
{
    // Function-local statics are initialised once, also when two threads ask at once.
    static const VeskColor gold(0xC9971F, 0xE6BE55);
    return gold;
}

QColor VeskColor::fromHex(quint32 hex)
{
    // Each channel is one byte, taken by shift and mask. For 0xC9971F, red is 0xC9 = 201, which
    // gives 201 / 255 ≈ 0.788.
    const int red = int((hex >> 16) & 0xFF);
    const int green = int((hex >> 8) & 0xFF);
    const int blue = int(hex & 0xFF);
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), 1.0f);
}

bool VeskColor::isDark(const QPalette& palette)
{
    return PaletteStyle::isDark(palette);
}

QColor VeskColor::primaryText(const QPalette& palette)
{
    return PaletteStyle::primary(palette);
}

QColor VeskColor::secondaryText(const QPalette& palette)
{
    return PaletteStyle::secondary(palette);
}
