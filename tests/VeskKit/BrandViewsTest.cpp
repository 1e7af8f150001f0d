/*
 * Checks the kit's brand widgets and helpers: the version tag's text, font and size, the slogan's
 * runs in each language and its rich-text label, the bundled app icon with its cached copies at
 * fixed sizes, and the footer's hairline. The rendering tests paint a widget into an image
 * pre-filled with the palette's window colour, so any pixel left unpainted equals that colour
 * exactly, and then compare single pixels. The icon tests compare whole pictures against the large
 * icon scaled smoothly, through farPixels, and let fewer than one pixel in fifty differ.
 * ScopedKitLanguage switches the kit language only inside its scope, so each slogan check sees the
 * language it names.
 */
#include "BrandPalettes.h"
#include "KitLanguage.h"
#include "VeskAppIcon.h"
#include "VeskColor.h"
#include "VeskFooter.h"
#include "VeskSlogan.h"
#include "VeskSloganLabel.h"
#include "VeskVersionTag.h"
#include "support/ScopedKitLanguage.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QPixmap>
#include <gtest/gtest.h>

TEST(VersionTag, ShowsVAndTheVersion)
{
    // An empty version still gets the "v" prefix, so the tag never renders as blank text.
    EXPECT_EQ(VeskVersionTag::text(QStringLiteral("1.4.2")), QStringLiteral("v1.4.2"));
    EXPECT_EQ(VeskVersionTag::text(QString()), QStringLiteral("v"));

    std::unique_ptr<VeskVersionTag> tag(versionTag(QStringLiteral("1.4.2")));
    EXPECT_EQ(tag->version(), QStringLiteral("1.4.2"));
    EXPECT_EQ(tag->accessibleName(), QStringLiteral("v1.4.2"));
    const QFontMetricsF metrics(VeskVersionTag::tagFont());
    // Width is the text's advance plus 10 and height is the font height plus 2, each rounded up: a
    // text 36.2 wide gives ceil(46.2) = 47.
    EXPECT_EQ(tag->sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(QStringLiteral("v1.4.2")) + 10)));
    EXPECT_EQ(tag->sizeHint().height(), int(std::ceil(metrics.height() + 2)));
    // The minimum and preferred hints are equal, so the tag asks for no less than its full text.
    EXPECT_EQ(tag->sizeHint(), tag->minimumSizeHint());
    EXPECT_EQ(VeskVersionTag::tagFont().pixelSize(), 10);
    // QFontInfo describes the font actually matched, so this checks that a fixed-pitch font was
    // found and not merely requested.
    EXPECT_TRUE(QFontInfo(VeskVersionTag::tagFont()).fixedPitch());
}

TEST(VersionTag, EmptyVersionStillHasItsOutline)
{
    VeskVersionTag tag{QString()};
    tag.setPalette(lightPalette());
    tag.resize(tag.sizeHint());
    const QColor window = lightPalette().color(QPalette::Window);
    QImage image(tag.size(), QImage::Format_ARGB32);
    image.fill(window);
    tag.render(&image);
    // The outline's left edge is drawn, and the badge beside the "v" is clear.
    EXPECT_NE(image.pixelColor(0, image.height() / 2).rgb(), window.rgb());
    // Three pixels in from the right edge the image still holds the window colour, which shows
    // nothing was drawn there.
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() / 2).rgb(), window.rgb());
}

TEST(VeskSlogan, InitialsSpellTheBrandWordInBothLanguages)
{
    for (const char* language : {"de", "en"}) {
        const ScopedKitLanguage scope(language);
        const QList<VeskSloganRun> runs = veskSlogan();
        // Eight runs alternate: an initial at each even index, followed by the rest of its word at
        // the next odd index.
        ASSERT_EQ(runs.size(), 8) << language;
        QString initials;
        for (int i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].initial, i % 2 == 0);
            if (runs[i].initial) {
                initials += runs[i].text;
            } else {
                EXPECT_FALSE(runs[i].text.isEmpty());
                EXPECT_TRUE(runs[i].text.at(0).isLower()) << runs[i].text.toStdString();
                // Every remainder ends in a space except the one at index 7, the last run, so the
                // joined runs have no trailing blank.
                EXPECT_EQ(runs[i].text.endsWith(QLatin1Char(' ')), i != 7) << i;
            }
        }
        // Only the even runs are collected, so the four initials must spell the brand word in both
        // languages.
        EXPECT_EQ(initials, QStringLiteral("VESK"));
    }
    {
        const ScopedKitLanguage scope("de");
        EXPECT_EQ(veskSloganText(), QStringLiteral("Verlässlich. Einfach. Sicher. Klar."));
    }
    {
        const ScopedKitLanguage scope("en");
        EXPECT_EQ(veskSloganText(), QStringLiteral("Versatile. Easy. Secure. Kind."));
    }
}

TEST(VeskSlogan, LabelShowsInitialsHeavyAndInThePrimaryColour)
{
    VeskSloganLabel label;
    label.setPalette(darkPalette());
    const QString text = label.text();
    const QString primary = VeskColor::primaryText(darkPalette()).name();
    // The label holds rich text: the initial V must sit in a span with weight 800 and the
    // palette's primary text colour.
    EXPECT_TRUE(text.contains(QStringLiteral("font-weight:800; color:%1\">V<").arg(primary))) << text.toStdString();
    // The accessible name is the plain slogan, without the markup.
    EXPECT_EQ(label.accessibleName(), veskSloganText());

    label.setSecondary(true);
    EXPECT_NE(label.text(), text);
    // Secondary mode changes the markup, yet the initials keep the primary colour.
    EXPECT_TRUE(label.text().contains(QStringLiteral("color:%1\">V<").arg(primary)));
}

namespace {

// Pixels of two same-sized pictures that differ by more than a little.
int farPixels(const QImage& first, const QImage& second, bool withAlpha = true)
{
    // Both images are converted to ARGB32 so that pixelColor reads comparable channels whatever
    // formats they came in; b is indexed with a's dimensions, so the two must be the same size.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            const int alpha = withAlpha ? std::abs(p.alpha() - q.alpha()) : 0;
            // A pixel counts as far when the summed channel differences exceed 48: red off by 30
            // and green off by 20 gives 50, which counts. Alpha joins the sum only when withAlpha
            // is set.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) + alpha
                > 48)
                ++far;
        }
    return far;
}

}  // namespace

TEST(VeskAppIcon, LoadsTheBundledIconOnce)
{
    const QImage& icon = VeskAppIcon::icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.width(), icon.height());
    EXPECT_GE(icon.width(), 256);
    // The same address on the second call shows icon() hands back one stored image and does not
    // load it again.
    EXPECT_EQ(&VeskAppIcon::icon(), &icon);
    // Loading the bundled resource directly gives an image of the cached icon's size.
    EXPECT_EQ(VeskAppIcon::loadIcon(VeskAppIcon::resourcePath()).size(), icon.size());
}

TEST(VeskAppIcon, WindowIconIsTheSmallCopyOfTheSameImage)
{
    const QIcon icon = VeskAppIcon::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // The window icon carries exactly one size, the 64-pixel copy.
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first(), QSize(64, 64));
    // The same picture as the large icon, scaled: compare at a common size.
    const QImage small = icon.pixmap(64, 64).toImage();
    const QImage large = VeskAppIcon::icon().scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // At most 64 * 64 / 50 = 81 pixels may differ.
    EXPECT_LT(farPixels(small, large), 64 * 64 / 50);
}

TEST(VeskAppIcon, DrawsFromTheSmallestCopyThatIsLargeEnough)
{
    const QImage& large = VeskAppIcon::icon();
    struct Case {
        int devicePixels;
        int copy;
    };
    // Each case pairs a requested device-pixel size with the copy edge expected: 64, 128 or 256
    // for anything up to that edge, and the full large icon above 256.
    for (const Case& c :
         {Case{1, 64}, Case{44, 64}, Case{64, 64}, Case{65, 128}, Case{72, 128}, Case{112, 128}, Case{144, 256},
          Case{224, 256}, Case{256, 256}, Case{257, large.width()}, Case{1024, large.width()}}) {
        SCOPED_TRACE(c.devicePixels);
        const QImage& copy = VeskAppIcon::icon(c.devicePixels);
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(copy.size(), QSize(c.copy, c.copy));
        // A repeated request returns the same cached copy, not a new one.
        EXPECT_EQ(&VeskAppIcon::icon(c.devicePixels), &copy);
        // Each copy is the same picture as the large icon: compare at the copy's size.
        const QImage scaled = large.scaled(copy.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(farPixels(copy, scaled), copy.width() * copy.height() / 50);
    }
}

TEST(VeskAppIcon, PaintsAtItsSizeFromACopy)
{
    // The welcome page's icon: 112 points drawn from the 128-pixel copy, the
    // picture filling its frame.
    VeskAppIcon icon(112);
    icon.resize(icon.sizeHint());
    const QImage shot = icon.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(112, 112));
    const QImage expected = VeskAppIcon::icon().scaled(112, 112, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Only colour is compared here (withAlpha is false), and up to 112 * 112 / 50 = 250 pixels may
    // differ.
    EXPECT_LT(farPixels(shot, expected, false), 112 * 112 / 50);
}

TEST(VeskAppIcon, FallsBackToTheApplicationIcon)
{
    // The application icon is saved and restored before any assertion, so a failing ASSERT cannot
    // leave the red icon in place for later tests.
    const QIcon before = QApplication::windowIcon();
    QPixmap red(64, 64);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
    // A resource path that does not exist makes loadIcon fall back to the application's window
    // icon, here all red.
    const QImage fallback = VeskAppIcon::loadIcon(QStringLiteral(":/no/such/AppIcon.png"));
    QApplication::setWindowIcon(before);
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.pixelColor(32, 32).rgb(), QColor(Qt::red).rgb());
}

TEST(VeskAppIcon, FillsItsFrameAndHidesFromAccessibility)
{
    VeskAppIcon icon(72);
    EXPECT_EQ(icon.sizeHint(), QSize(72, 72));
    // A default-constructed icon has a point size of 96.
    EXPECT_EQ(VeskAppIcon().pointSize(), 96.0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&icon);
    ASSERT_NE(accessible, nullptr);
    // The invisible state and the empty name keep assistive tools from announcing the icon.
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());

    icon.resize(72, 72);
    QImage image(72, 72, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    icon.render(&image);
    // The tile's middle is drawn, the very corner (outside the rounded tile) stays clear.
    EXPECT_EQ(image.pixelColor(36, 60).alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(VeskFooter, HairlineIsGoldOverTheRow)
{
    VeskFooter footer;
    footer.setPalette(lightPalette());
    footer.resize(420, footer.sizeHint().height());
    EXPECT_GE(footer.sizeHint().height(), 1 + 9 + 12 + 9);
    QImage image(footer.size(), QImage::Format_ARGB32);
    image.fill(lightPalette().color(QPalette::Window));
    footer.render(&image);
    QColor expected = VeskColor::veskGold().resolve(lightPalette());
    const QColor window = lightPalette().color(QPalette::Window);
    const QColor top = image.pixelColor(200, 0);
    // The top row is gold drawn at 60 percent over the window colour: with a gold red of 200 and a
    // window red of 250, 0.6 * 200 + 0.4 * 250 = 220, give or take 2.
    EXPECT_NEAR(top.red(), 0.6 * expected.red() + 0.4 * window.red(), 2);
    EXPECT_NEAR(top.blue(), 0.6 * expected.blue() + 0.4 * window.blue(), 2);
    // Only row 0 is the hairline; the row below it is untouched window colour.
    EXPECT_EQ(image.pixelColor(200, 1).rgb(), window.rgb());
    EXPECT_EQ(VeskFooter::copyrightText(), QStringLiteral("© Quenlaris GmbH"));
}
