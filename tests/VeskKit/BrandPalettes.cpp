/*
 * Builds the light and dark QPalettes used by the screenshot tests, each from a window, text, base
 * and button colour. paletteOf gives the Active and Inactive groups the same colours. It derives
 * the Disabled group by blending text or button toward the window colour.
 */
#include "BrandPalettes.h"

namespace {

// a over b at a's share `amount`.
QColor mixed(const QColor& a, const QColor& b, qreal amount)
{
    // A per-channel linear blend: with amount 0.38, text red 1.0 and window red 0.0 give 0.38.
    // Alpha is not carried over, so the result is opaque.
    return QColor::fromRgbF(float(a.redF() * amount + b.redF() * (1 - amount)),
                            float(a.greenF() * amount + b.greenF() * (1 - amount)),
                            float(a.blueF() * amount + b.blueF() * (1 - amount)));
}

QPalette paletteOf(const QColor& window, const QColor& text, const QColor& base, const QColor& button)
{
    // The two-colour constructor fills every role from button and window, and the calls below
    // override the roles that matter.
    QPalette palette(button, window);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    // Disabled controls as a desktop draws them: faded text on a flatter
    // button, so a screenshot tells them from the enabled ones.
    const QColor faded = mixed(text, window, 0.38);
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Text, faded);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    palette.setColor(QPalette::Disabled, QPalette::Button, mixed(button, window, 0.5));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, faded);
    return palette;
}

}  // namespace

QPalette lightPalette()
{
    return paletteOf(QColor(0xEC, 0xEC, 0xEC), QColor(0x1D, 0x1D, 0x1F), Qt::white, QColor(0xF6, 0xF6, 0xF6));
}

QPalette darkPalette()
{
    return paletteOf(QColor(0x28, 0x28, 0x2A), QColor(0xF5, 0xF5, 0xF7), QColor(0x1E, 0x1E, 0x1E),
                     QColor(0x3A, 0x3A, 0x3D));
}
