#include "BrandPalettes.h"

namespace {

QPalette paletteOf(const QColor& window, const QColor& text, const QColor& base, const QColor& button)
{
    QPalette palette(button, window);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

}  // namespace

QPalette lightPalette()
{
    return paletteOf(QColor(0xEC, 0xEC, 0xEC), QColor(0x1D, 0x1D, 0x1F), Qt::white, QColor(0xF6, 0xF6, 0xF6));
}

QPalette darkPalette()
{
    return paletteOf(QColor(0x28, 0x28, 0x2A), QColor(0xF5, 0xF5, 0xF7), QColor(0x1E, 0x1E, 0x1E), QColor(0x3A, 0x3A, 0x3D));
}
