/*
 * Checks VeskWordmark, a widget that draws an app's prefix followed by "Vesk" with a crown above
 * it. The tests cover the geometry computed at size 20, the fixed size policy at several sizes,
 * the single accessible name, and, by rendering into an image, which colour lands in which
 * rectangle. hasPixel and rendered are the helpers for the pixel checks.
 */
#include "BrandPalettes.h"
#include "VeskColor.h"
#include "VeskWordmark.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Whether any pixel inside rect (clipped to the image) has exactly colour.
bool hasPixel(const QImage& image, const QRectF& rect, const QColor& colour)
{
    // toAlignedRect rounds outward to whole pixels, and the intersection keeps pixelColor from
    // reading outside the image.
    const QRect area = rect.toAlignedRect().intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

// Renders the widget at its size hint onto an image already filled with the window colour, so
// pixels the widget leaves unpainted match the background.
QImage rendered(VeskWordmark& mark, const QPalette& palette)
{
    mark.setPalette(palette);
    mark.resize(mark.sizeHint());
    QImage image(mark.size(), QImage::Format_ARGB32);
    image.fill(palette.color(QPalette::Window));
    // Only DrawChildren is passed, so the widget draws no background of its own; the fill above
    // stands in for it.
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(VeskWordmark, OrrinAtTwentyPlacesTheCrownOverVesk)
{
    const VeskWordmark mark(VeskApp::orrin, 20);
    const VeskWordmark::Geometry g = mark.geometry();

    // At size 20 the crown is 12.8 wide and 12.8 / 1.2 ≈ 10.67 high. The 1.2 is the crown's
    // aspect.
    EXPECT_NEAR(g.crownFrame.width(), 12.8, 1e-9);
    EXPECT_NEAR(g.crownFrame.height(), 12.8 / 1.2, 1e-9);
    EXPECT_NEAR(g.crownFrame.left() - g.brandRect.left(), 0.4, 1e-9);
    // The brand word's top sits 8.4 below the crown's top: the 4.0 overhang plus the 4.4 top
    // padding.
    EXPECT_NEAR(g.brandRect.top() - g.crownFrame.top(), 8.4, 1e-9);
    EXPECT_NEAR(g.topPadding, 4.4, 1e-9);
    // The crown rises 0.2 s above the padded row; the widget keeps that strip.
    EXPECT_NEAR(g.crownOverhang, 4.0, 1e-9);
    EXPECT_NEAR(g.crownFrame.top(), 0.0, 1e-9);
    EXPECT_NEAR(g.brandRect.top(), g.crownOverhang + g.topPadding, 1e-9);

    const QFontMetricsF metrics(VeskWordmark::wordFont(20));
    EXPECT_EQ(g.prefixRect.left(), 0.0);
    EXPECT_NEAR(g.prefixRect.width(), metrics.horizontalAdvance(QStringLiteral("Orrin")), 1e-9);
    // Exact equality: the brand word starts at the very x where the prefix ends.
    EXPECT_EQ(g.brandRect.left(), g.prefixRect.right());  // no spacing between the words
    EXPECT_NEAR(g.brandRect.width(), metrics.horizontalAdvance(QStringLiteral("Vesk")), 1e-9);
    EXPECT_EQ(g.prefixRect.center().y(), g.brandRect.center().y());
    EXPECT_NEAR(g.size.width(), g.brandRect.right(), 1e-9);
    EXPECT_NEAR(g.size.height(), g.brandRect.bottom(), 1e-9);
    // The size hint rounds the fractional size up to whole pixels with ceil, so nothing is
    // clipped.
    EXPECT_EQ(mark.sizeHint(), QSize(int(std::ceil(g.size.width())), int(std::ceil(g.size.height()))));
}

TEST(VeskWordmark, KeepsItsIdealSizeAtEverySize)
{
    // At each size the widget is fixed in both directions and the crown stays inside the computed
    // size.
    for (double size : {15.0, 18.0, 34.0}) {
        const VeskWordmark mark(VeskApp::pell, size);
        const auto g = mark.geometry();
        EXPECT_EQ(mark.sizeHint(), mark.minimumSizeHint());
        EXPECT_EQ(mark.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(mark.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        EXPECT_TRUE(QRectF(QPointF(), g.size).contains(g.crownFrame)) << size;
        // The font's pixel size is the size cut to an int, so 15.0 gives 15.
        EXPECT_EQ(VeskWordmark::wordFont(size).pixelSize(), int(size));
        EXPECT_EQ(VeskWordmark::wordFont(size).weight(), QFont::ExtraBold);
    }
    // Without a size the wordmark uses 18.
    EXPECT_EQ(VeskWordmark(VeskApp::pell).pointSize(), 18.0);
}

TEST(VeskWordmark, ReadsToAccessibilityAsTheProductName)
{
    VeskWordmark mark(VeskApp::orrin, 20);
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("OrrinVesk"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&mark);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("OrrinVesk"));
    // No accessible children, so assistive tools read one product name rather than the separate
    // words.
    EXPECT_EQ(accessible->childCount(), 0);
}

TEST(VeskWordmark, DrawsEachPartInItsColour)
{
    // Runs once per palette, since every colour checked here resolves differently in light and
    // dark.
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        VeskWordmark mark(VeskApp::orrin, 34);
        const QImage image = rendered(mark, palette);
        const auto g = mark.geometry();
        const QColor accent = VeskApp(VeskApp::orrin).color().resolve(palette);
        const QColor gold = VeskColor::veskGold().resolve(palette);
        const QColor primary = VeskColor::primaryText(palette);
        EXPECT_TRUE(hasPixel(image, g.prefixRect, accent));
        // The brand word must not use the accent colour anywhere, which separates it from the
        // prefix.
        EXPECT_FALSE(hasPixel(image, g.brandRect, accent));
        // The top of the brand rectangle is skipped by the crown's height, so the primary-text
        // check looks only at letters and not at the crown above them.
        EXPECT_TRUE(hasPixel(image, g.brandRect.adjusted(0, g.crownFrame.height(), 0, 0), primary));
        EXPECT_TRUE(hasPixel(image, g.crownFrame, gold));
        // The left half of the prefix lies away from the crown, so gold there would mean the crown
        // colour leaked into the text.
        EXPECT_FALSE(hasPixel(image, g.prefixRect.adjusted(0, 0, -g.prefixRect.width() / 2, 0), gold));
    }
}
