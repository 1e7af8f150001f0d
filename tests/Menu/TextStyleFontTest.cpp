/*
 * Checks PaletteStyle's font helpers. font() makes headlines semibold by default but keeps any
 * other weight a caller passes. monospaced() gives the system fixed-width family at the style's
 * pixel size, with its own weight even inside a widget whose font is bold.
 */
#include "PaletteStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using PaletteStyle::TextStyle;

// The desktop's headline style is semibold; a caller that names a weight gets that weight.
TEST(TextStyleFonts, HeadlineIsSemiboldUnlessAnotherWeightIsAskedFor)
{
    // In these cases only Headline asked at Normal is raised, to DemiBold; every other asked
    // weight comes back unchanged.
    struct Case {
        TextStyle style;
        QFont::Weight asked;
        QFont::Weight expected;
    };
    for (const Case& c :
         {Case{TextStyle::Headline, QFont::Normal, QFont::DemiBold},
          Case{TextStyle::Headline, QFont::Bold, QFont::Bold}, Case{TextStyle::Headline, QFont::Medium, QFont::Medium},
          Case{TextStyle::Body, QFont::Normal, QFont::Normal},
          Case{TextStyle::Caption, QFont::DemiBold, QFont::DemiBold}}) {
        const QFont font = PaletteStyle::font(c.style, c.asked);
        EXPECT_EQ(font.weight(), c.expected) << int(c.style) << " at " << int(c.asked);
        EXPECT_EQ(font.pixelSize(), PaletteStyle::pixelSize(c.style));
    }
}

// A label inside a bold row must not come out bold unless it asks to.
TEST(TextStyleFonts, MonospacedKeepsItsOwnWeightInsideABoldWidget)
{
    // The row's font is bold, so a child label would inherit bold unless its own font sets the
    // weight explicitly.
    QWidget row;
    QFont bold = row.font();
    bold.setWeight(QFont::Bold);
    row.setFont(bold);
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        QLabel label(&row);
        label.setFont(PaletteStyle::monospaced(TextStyle::Caption, weight));
        EXPECT_EQ(label.font().weight(), weight);
        EXPECT_EQ(label.font().family(), fixedFamily);
        EXPECT_EQ(label.font().pixelSize(), PaletteStyle::pixelSize(TextStyle::Caption));
    }
    QLabel plain(&row);
    // Without a weight argument, monospaced() gives Normal.
    plain.setFont(PaletteStyle::monospaced(TextStyle::Body));
    EXPECT_EQ(plain.font().weight(), QFont::Normal);
}
