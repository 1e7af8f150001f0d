/*
 * Checks the icons drawn by Symbols. Every name the interface asks for must exist, be neither
 * blank nor solid at small sizes, and look unlike every other name. An unknown name gets a visible
 * placeholder, and pixmaps take the requested colour and device ratio. Tray icons must stay
 * readable on light and dark panels, and the shapes baked at build time must match the shapes
 * drawn at run time. The helpers below measure inked area and contrast between two colours.
 */
#include "BakedSymbols.h"
#include "Symbols.h"
#include "TestEnv.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Every symbol name the menu, the helper screen, the setup pages and the kit's views ask for.
const QStringList requiredNames = {
    "lock.shield.fill",
    "lock.shield",
    "shield",
    "folder.badge.plus",
    "exclamationmark.triangle.fill",
    "xmark",
    "plus",
    "trash",
    "arrow.clockwise",
    "xmark.circle.fill",
    "checkmark",
    "checkmark.circle.fill",
    "exclamationmark.circle.fill",
    "arrow.down.circle",
    "person.badge.key",
    "lock.open",
    "square.and.arrow.down",
    "chevron.up",
    "tray",
    "network",
    "key",
    "hammer",
    "shippingbox",
    "power",
    "switch.2",
    "antenna.radiowaves.left.and.right",
    "bubble.left.and.text.bubble.right.fill",
    "arrow.down.circle.fill",
    // The support window, its badge and its button.
    "square.and.pencil",
    "lightbulb",
    "bubble.left",
    "ladybug",
    "paperclip",
    "doc.on.clipboard",
    "photo",
    "doc",
    "exclamationmark.triangle",
    "bell.badge.fill",
    "questionmark.bubble",
};

// Share of pixels that are at least half opaque.
double coverage(const QImage& image)
{
    // A pixel counts as inked when its alpha is 128 or more. On a 16 by 16 image, 40 inked pixels
    // give 40/256, about 0.16.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) >= 128;
    return double(inked) / (image.width() * image.height());
}

double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        // Very dark values are scaled linearly; brighter ones follow the 2.4 power curve.
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The lighter luminance over the darker one, each plus 0.05. The ratio runs from 1 for equal
// colours to (1 + 0.05) / (0 + 0.05) = 21 for white on black.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(Symbols, EveryDesignNameIsDrawnAndNoneIsEmpty)
{
    QSet<QByteArray> seen;
    for (const QString& name : requiredNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Symbols::contains(name));
        const QIcon icon = Symbols::icon(name);
        ASSERT_FALSE(icon.isNull());
        // At 10, 16 and 32 pixels, between 3 and 92 percent of the pixels must be inked, so no
        // symbol is empty or a solid block.
        for (int size : {10, 16, 32}) {
            const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(size, size));
            const double c = coverage(image);
            EXPECT_GT(c, 0.03) << "size " << size;
            EXPECT_LT(c, 0.92) << "size " << size;
        }
        // No two names share one drawing.
        const QImage big = Symbols::pixmap(name, 48, Qt::black).toImage();
        // The raw bytes of the 48-pixel black rendering act as the drawing's fingerprint; equal
        // bytes mean identical images.
        const QByteArray bits(reinterpret_cast<const char*>(big.constBits()), big.sizeInBytes());
        EXPECT_FALSE(seen.contains(bits)) << "drawn like another symbol";
        seen.insert(bits);
    }
}

TEST(Symbols, UnknownNameGivesAVisiblePlaceholder)
{
    EXPECT_FALSE(Symbols::contains("no.such.symbol"));
    const QImage image = Symbols::pixmap("no.such.symbol", 24, Qt::black).toImage();
    // More than 4 percent inked shows that the placeholder actually draws something.
    EXPECT_GT(coverage(image), 0.04);
}

TEST(Symbols, PixmapIsTintedAndHonoursTheDeviceRatio)
{
    const QPixmap pixmap = Symbols::pixmap("trash", 16, QColor(0x2563C9), 2.0);
    // A 16-point pixmap at ratio 2.0 holds 32 by 32 device pixels.
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Only fully opaque pixels are checked, because antialiased edges blend the tint with
            // transparency. More than 20 such pixels must exist.
            if (qAlpha(p) == 255) {
                EXPECT_EQ(QColor(p).rgb(), QColor(0x2563C9).rgb());
                ++tinted;
            }
        }
    EXPECT_GT(tinted, 20);
}

// The tray icon must stand out from the panel, whatever the panel's colour.
TEST(Symbols, TrayIconsReadOnLightAndDarkPanels)
{
    const QColor accent(0x2563C9);
    const QList<QColor> panels = {Qt::white, QColor(0xf0f0f0), QColor(0x3c3c3c), QColor(0x202020), Qt::black};
    QSet<QByteArray> seen;
    for (const char* name : {"shield", "lock.shield", "lock.shield.fill"}) {
        for (int size : {16, 22, 32}) {
            const QImage icon = Symbols::trayPixmap(name, size, accent).toImage();
            for (const QColor& panel : panels) {
                SCOPED_TRACE(testing::Message() << name << " " << size << " on " << panel.name().toStdString());
                // Each tray icon is painted onto an opaque image filled with the panel's colour,
                // as the panel would show it.
                QImage shown(icon.size(), QImage::Format_RGB32);
                shown.fill(panel);
                QPainter(&shown).drawImage(0, 0, icon);
                int distinct = 0;
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x)
                        distinct += contrast(shown.pixel(x, y), panel.rgb()) >= 3.0;
                EXPECT_GT(double(distinct) / (size * size), 0.12);
            }
            // The three tray states must also differ from one another, compared at 22 pixels.
            if (size == 22) {
                const QByteArray bits(reinterpret_cast<const char*>(icon.constBits()), icon.sizeInBytes());
                EXPECT_FALSE(seen.contains(bits)) << name << " looks like another state";
                seen.insert(bits);
            }
        }
    }
}

// A sheet of every symbol and the tray states, for a person to look at.
TEST(Symbols, SaveSheet)
{
    const QStringList names = requiredNames;
    const int cell = 40, columns = 8;
    // One extra row holds the tray states. With the 39 names and 8 columns, (39 + 7) / 8 = 5 rows
    // of symbols, plus 1, gives 6.
    const int rows = (names.size() + columns - 1) / columns + 1;
    for (bool dark : {false, true}) {
        QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32);
        sheet.fill(dark ? QColor(0x1e1e1e) : QColor(0xf5f5f5));
        QPainter painter(&sheet);
        for (int i = 0; i < names.size(); ++i) {
            const QPixmap p = Symbols::pixmap(names[i], 24, dark ? Qt::white : Qt::black);
            // Each 24-pixel symbol sits 8 pixels into its 40-pixel cell.
            painter.drawPixmap((i % columns) * cell + 8, (i / columns) * cell + 8, p);
        }
        int x = 8;
        for (const char* name : {"shield", "lock.shield", "lock.shield.fill"}) {
            painter.drawPixmap(x, (rows - 1) * cell + 8, Symbols::trayPixmap(name, 22, QColor(0x2563C9)));
            x += cell;
        }
        painter.end();
        // The only check is that the sheet saves; the images are for a person to inspect.
        ASSERT_TRUE(sheet.save(testOutputPath(dark ? "symbols-dark.png" : "symbols-light.png")));
    }
}

// Every shape baked at build time is the path its operations draw, element
// for element, and fills the same pixels at the sizes the views use.
TEST(Symbols, BakedShapesAreTheDrawnShapes)
{
    // Every known name is checked, not just those the interface uses.
    const QStringList names = Symbols::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const std::optional<QPainterPath> baked = Symbols::bakedShape(name);
        const std::optional<QPainterPath> drawn = Symbols::drawnShape(name);
        ASSERT_TRUE(baked && drawn) << qPrintable(name);
        EXPECT_EQ(baked->fillRule(), drawn->fillRule()) << qPrintable(name);
        // Elements are compared one by one with exact coordinates, so any rounding in the baked
        // data makes the test fail.
        ASSERT_EQ(baked->elementCount(), drawn->elementCount()) << qPrintable(name);
        for (int i = 0; i < drawn->elementCount(); ++i) {
            const QPainterPath::Element a = baked->elementAt(i);
            const QPainterPath::Element b = drawn->elementAt(i);
            ASSERT_TRUE(a.type == b.type && a.x == b.x && a.y == b.y) << qPrintable(name) << " element " << i;
        }
        for (const int size : {13, 16, 24, 44}) {
            QImage fromBaked(size, size, QImage::Format_ARGB32_Premultiplied);
            QImage fromDrawn(size, size, QImage::Format_ARGB32_Premultiplied);
            for (auto [image, path] : {std::pair{&fromBaked, &*baked}, std::pair{&fromDrawn, &*drawn}}) {
                image->fill(Qt::transparent);
                QPainter painter(image);
                painter.setRenderHint(QPainter::Antialiasing);
                // Both paths are scaled from a 24-unit grid to each size and filled with
                // antialiasing, and the two images must match pixel for pixel.
                painter.scale(size / 24.0, size / 24.0);
                painter.fillPath(*path, Qt::black);
            }
            EXPECT_EQ(fromBaked, fromDrawn) << qPrintable(name) << " at " << size;
        }
        // shape() must give a path with as many elements as the drawn one.
        EXPECT_EQ(Symbols::shape(name).elementCount(), drawn->elementCount()) << qPrintable(name);
    }
    // An unknown name has neither a baked nor a drawn shape.
    EXPECT_FALSE(Symbols::bakedShape(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(Symbols::drawnShape(QStringLiteral("no.such.symbol")));
}
