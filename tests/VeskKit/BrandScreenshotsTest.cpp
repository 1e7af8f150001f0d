/*
 * Lays out every brand view on one sheet widget per palette and saves it as PNGs under the build
 * tree. BrandSheet's constructor adds each view, records it as a Shot, then shows the sheet and
 * processes events so that geometry is set before save. save grabs the sheet at device pixel ratio
 * 1 and renders it again at ratio 2. It then crops each recorded view from the 1x grab with an
 * 8-pixel margin. The test expects one written file per shot plus the two sheets.
 */
#include "BrandPalettes.h"
#include "Bundle.h"
#include "TestEnv.h"
#include "VeskAppIcon.h"
#include "VeskFooter.h"
#include "VeskSloganLabel.h"
#include "VeskVersionTag.h"
#include "VeskWordmark.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The widget pointer does not own: the sheet takes every view as a child through its layouts.
struct Shot {
    QString name;
    QWidget* widget;
};

// Every brand view on one sheet in the given appearance; the sheet and a crop of
// each view (with a margin, so a clipped edge shows) go under the build tree.
class BrandSheet {
public:
    explicit BrandSheet(const QPalette& palette)
    {
        m_sheet.setPalette(palette);
        m_sheet.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&m_sheet);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(18);

        add(column, QStringLiteral("wordmark-18"), new VeskWordmark(VeskApp::pell, 18));
        add(column, QStringLiteral("wordmark-34"), new VeskWordmark(VeskApp::pell, 34));
        add(column, QStringLiteral("wordmark-15"), new VeskWordmark(VeskApp::pell, 15));

        auto* slogan = new VeskSloganLabel;
        QFont font = QApplication::font();
        font.setPixelSize(11);
        slogan->setFont(font);
        slogan->setSecondary(true);
        add(column, QStringLiteral("slogan"), slogan);

        add(column, QStringLiteral("versiontag"),
            versionTag(Bundle::main().shortVersion().value_or(QStringLiteral("?"))));

        // The icons share a row, so they are recorded directly instead of through add, which would
        // put each in the column.
        auto* icons = new QHBoxLayout;
        icons->setSpacing(24);
        auto* small = new VeskAppIcon(72);
        auto* large = new VeskAppIcon(112);
        icons->addWidget(small, 0, Qt::AlignBottom);
        icons->addWidget(large, 0, Qt::AlignBottom);
        icons->addStretch();
        column->addLayout(icons);
        m_shots.append({QStringLiteral("appicon-72"), small});
        m_shots.append({QStringLiteral("appicon-112"), large});

        auto* footer = new VeskFooter;
        footer->setFixedWidth(460);
        add(column, QStringLiteral("footer"), footer);

        m_sheet.adjustSize();
        // Showing and processing events runs the layout, so each widget's geometry is final before
        // save reads it.
        m_sheet.show();
        QApplication::processEvents();
    }

    QStringList save(const QString& theme)
    {
        QStringList written;
        const QImage sheet = m_sheet.grab().toImage();
        const QString sheetPath = testOutputPath(QStringLiteral("brand-%1-sheet.png").arg(theme));
        if (sheet.save(sheetPath))
            written.append(sheetPath);

        // Twice the pixels with device pixel ratio 2 makes render draw the same logical layout at
        // double resolution.
        QImage doubled(m_sheet.size() * 2, QImage::Format_ARGB32);
        doubled.setDevicePixelRatio(2);
        m_sheet.render(&doubled);
        const QString doubledPath = testOutputPath(QStringLiteral("brand-%1-sheet@2x.png").arg(theme));
        if (doubled.save(doubledPath))
            written.append(doubledPath);

        for (const Shot& shot : m_shots) {
            // Geometry is in the sheet's coordinates because every view's parent is the sheet.
            // Clipping to the image keeps a margin at the sheet's edge from reaching past it.
            const QRect area = shot.widget->geometry().adjusted(-8, -8, 8, 8).intersected(sheet.rect());
            const QString path = testOutputPath(QStringLiteral("brand-%1-%2.png").arg(theme, shot.name));
            if (sheet.copy(area).save(path))
                written.append(path);
        }
        return written;
    }

    // Two more for the 1x and 2x sheet images, matching save only when every write succeeds.
    int shotCount() const { return int(m_shots.size()) + 2; }

private:
    void add(QVBoxLayout* column, const QString& name, QWidget* widget)
    {
        column->addWidget(widget, 0, Qt::AlignLeft);
        m_shots.append({name, widget});
    }

    QWidget m_sheet;
    QList<Shot> m_shots;
};

}  // namespace

TEST(BrandScreenshots, LightAndDarkSheetsAreSaved)
{
    for (const auto& [theme, palette] :
         {std::pair{QStringLiteral("light"), lightPalette()}, std::pair{QStringLiteral("dark"), darkPalette()}}) {
        BrandSheet sheet(palette);
        const QStringList written = sheet.save(theme);
        // A failed save leaves a path out of the list, so this count catches it.
        EXPECT_EQ(written.size(), sheet.shotCount()) << theme.toStdString();
        for (const QString& path : written)
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
}
