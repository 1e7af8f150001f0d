/*
 * Checks the VeskApp value type and the VeskColor helpers: the four app cases and their order,
 * each app's names, accent colours and tile gradient, how a palette's window colour picks the
 * light or dark variant, and the text colours taken from a palette. Expected colours are written
 * as 0xRRGGBB and turned into QColor by rgb(). They are then compared with what resolve() returns
 * for the light and dark brand palettes.
 */
#include "BrandPalettes.h"
#include "VeskApp.h"
#include "VeskColor.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// Splits a 0xRRGGBB value into its three bytes and leaves alpha opaque. For example, 0x2563C9
// gives red 0x25, green 0x63 and blue 0xC9. Any byte above the red one is dropped.
QColor rgb(quint32 hex)
{
    return QColor::fromRgb(int(hex >> 16) & 0xFF, int(hex >> 8) & 0xFF, int(hex) & 0xFF);
}

}  // namespace

TEST(VeskApp, CasesInOrderWithTheirIndex)
{
    const auto cases = VeskApp::allCases();
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(cases[0], VeskApp::nova);
    EXPECT_EQ(cases[1], VeskApp::orrin);
    EXPECT_EQ(cases[2], VeskApp::plume);
    EXPECT_EQ(cases[3], VeskApp::pell);
    EXPECT_EQ(VeskApp(VeskApp::pell).index(), 3);
    // VeskApp must stay a single byte, so it can be passed and stored by value.
    EXPECT_EQ(sizeof(VeskApp), 1u);

    // A QSet needs qHash and equality for VeskApp. Getting four entries from four inserts shows
    // that no two cases compare equal.
    QSet<VeskApp> set;
    for (VeskApp app : cases)
        set.insert(app);
    EXPECT_EQ(set.size(), 4);
    EXPECT_TRUE(set.contains(VeskApp::orrin));
}

TEST(VeskApp, TableOfNamesColoursAndTiles)
{
    // One row per app, holding the expected prefix, product name, light and dark accent, and the
    // tile's top and bottom colours.
    const struct {
        VeskApp app;
        const char* prefix;
        const char* product;
        quint32 light, dark, top, bottom;
    } table[] = {
        {VeskApp::nova, "Nova", "NovaVesk", 0x007AFF, 0x0A84FF, 0x2F95FF, 0x0A4DB0},
        {VeskApp::orrin, "Orrin", "OrrinVesk", 0xC8603A, 0xF0A07F, 0xD97858, 0xDA6A46},
        {VeskApp::plume, "Plume", "PlumeVesk", 0x007AFF, 0x0A84FF, 0x2F95FF, 0x0A4DB0},
        {VeskApp::pell, "Pell", "PellVesk", 0x2563C9, 0x7EAAF5, 0x3572DB, 0x153C80},
    };
    for (const auto& row : table) {
        // Each failure inside the loop is labelled with the row's prefix.
        SCOPED_TRACE(row.prefix);
        EXPECT_EQ(row.app.prefix(), QString::fromLatin1(row.prefix));
        EXPECT_EQ(row.app.productName(), QString::fromLatin1(row.product));
        EXPECT_EQ(row.app.color().resolve(lightPalette()), rgb(row.light));
        EXPECT_EQ(row.app.color().resolve(darkPalette()), rgb(row.dark));
        EXPECT_EQ(row.app.tile(), (VeskApp::Tile{row.top, row.bottom}));
    }
    // Plume has no tile of its own; it has the same gradient as Nova.
    EXPECT_EQ(VeskApp(VeskApp::plume).tile(), VeskApp(VeskApp::nova).tile());
}

TEST(VeskColor, PellResolvesToExactSrgbValues)
{
    const QColor light = VeskApp(VeskApp::pell).color().resolve(lightPalette());
    // Compared as floats so the resolved colour is checked for exact channel values, not just the
    // same packed 8-bit colour.
    EXPECT_FLOAT_EQ(light.redF(), 0x25 / 255.0f);
    EXPECT_FLOAT_EQ(light.greenF(), 0x63 / 255.0f);
    EXPECT_FLOAT_EQ(light.blueF(), 0xC9 / 255.0f);
    EXPECT_FLOAT_EQ(light.alphaF(), 1.0f);
    const QColor dark = VeskApp(VeskApp::pell).color().resolve(darkPalette());
    EXPECT_EQ(dark.rgb(), QColor(0x7E, 0xAA, 0xF5).rgb());
}

// The rows bracket the light/dark threshold. A window of 0x808080 is light and 0x7E7E7E is dark.
// The 0x0000C0 blue counts as dark even though its brightest channel is above 0x80, so the
// decision does not rest on the brightest channel alone.
TEST(VeskColor, LightOrDarkFromTheWindowColour)
{
    const struct {
        QColor window;
        bool dark;
    } cases[] = {
        {Qt::white, false},
        {QColor(0xEC, 0xEC, 0xEC), false},
        {QColor(0x80, 0x80, 0x80), false},  // the middle counts as light
        {QColor(0x7E, 0x7E, 0x7E), true},
        {QColor(0x28, 0x28, 0x2A), true},
        {Qt::black, true},
        {QColor(0x00, 0x00, 0xC0), true},
    };
    for (const auto& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        EXPECT_EQ(VeskColor::isDark(palette), c.dark) << c.window.name().toStdString();
        // A two-variant colour resolves to its second value exactly when the palette counts as
        // dark.
        EXPECT_EQ(VeskColor(0x111111, 0x222222).resolve(palette), rgb(c.dark ? 0x222222 : 0x111111));
    }
}

TEST(VeskColor, GoldIsOneValueWithItsTwoVariants)
{
    // Equal addresses show veskGold() hands out one shared instance rather than building a new
    // colour per call.
    EXPECT_EQ(&VeskColor::veskGold(), &VeskColor::veskGold());
    EXPECT_EQ(VeskColor::veskGold().resolve(lightPalette()), rgb(0xC9971F));
    EXPECT_EQ(VeskColor::veskGold().resolve(darkPalette()), rgb(0xE6BE55));
}

// fromHex ignores the byte above the colour, so 0xFF2563C9 and 0x002563C9 are the same colour, and
// the result is always opaque.
TEST(VeskColor, HexIgnoresTheTopByte)
{
    EXPECT_EQ(VeskColor::fromHex(0xFF2563C9), VeskColor::fromHex(0x002563C9));
    EXPECT_EQ(VeskColor::fromHex(0xAB000000), QColor(0, 0, 0));
    EXPECT_EQ(VeskColor::fromHex(0x123456).alphaF(), 1.0f);
    EXPECT_EQ(VeskColor(0xFF123456, 0x01654321), VeskColor(0x123456, 0x654321));
}

TEST(VeskColor, SecondaryTextIsPrimaryAtLowerOpacity)
{
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        const QColor primary = VeskColor::primaryText(palette);
        const QColor secondary = VeskColor::secondaryText(palette);
        EXPECT_EQ(primary, palette.color(QPalette::WindowText));
        EXPECT_EQ(secondary.rgb(), primary.rgb());
        // Strong enough for 4.5:1 against the window, still lighter than primary.
        EXPECT_LT(secondary.alphaF(), 0.7f);
        EXPECT_GE(secondary.alphaF(), 0.6f);
        // Secondary text keeps primary's RGB and differs only in alpha, which must stay between
        // 0.6 and 0.7.
        EXPECT_GT(secondary.alphaF(), 0.4f);
    }
}
