#include "BrandPalettes.h"

#include "ActionButton.h"

#include <QApplication>

#include <gtest/gtest.h>

// The screenshots' palettes draw a disabled control unlike an enabled one.
TEST(BrandPalettes, DisabledControlsLookDisabled)
{
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
        const QColor faded = palette.color(QPalette::Disabled, QPalette::ButtonText);
        const QColor window = palette.color(QPalette::Active, QPalette::Window);
        EXPECT_NE(faded, text);
        // Between the text and the background, nearer the background's side.
        EXPECT_LT(std::abs(faded.lightness() - window.lightness()), std::abs(text.lightness() - window.lightness()));

        ActionButton button(QStringLiteral("Speichern"), ActionButton::Kind::Standard);
        button.setPalette(palette);
        button.resize(button.sizeHint());
        const QImage enabled = button.grab().toImage();
        button.setEnabled(false);
        const QImage disabled = button.grab().toImage();
        EXPECT_NE(enabled, disabled);
    }
}
