/*
 * Renders the update window and the update badge into PNG files, in German with a German locale
 * and in a light and a dark palette, one image per state the window can show. SetUp tints widgets,
 * builds the manager and gives the release German notes. Each test then forces the manager's
 * available manifest and state with set, and shoot presents the window and saves one grab per
 * palette. TearDown closes the window and restores the default locale that savedLocale's
 * initializer replaced.
 */
#include "BrandPalettes.h"
#include "PaletteStyle.h"
#include "update/UpdateBadge.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"
#include "UpdateTestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>

#include <gtest/gtest.h>

namespace {

class UpdateScreenshots : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        VeskApp(VeskApp::pell).tintWidgets();
        updates = manager();
        release.notes =
            QStringLiteral("Tunnel verbinden schneller nach dem Aufwachen.\nDas Menü zeigt den Verkehr genauer.");
    }
    void TearDown() override
    {
        closeUpdateWindow();
        QLocale::setDefault(savedLocale);
    }

    // The window as it is now, in both appearances.
    void shoot(const QString& name)
    {
        for (const auto& [theme, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
            // The window is presented again for each palette, and UpdateWindow::current() returns
            // the one now shown.
            presentUpdateWindow(*updates);
            UpdateWindow* window = UpdateWindow::current();
            QPalette shown = palette;
            // The shared test palettes draw disabled text like enabled text.
            shown.setColor(QPalette::Disabled, QPalette::ButtonText, PaletteStyle::secondary(palette));
            window->setPalette(shown);
            window->setAutoFillBackground(true);
            // Events are processed first so the palette and content are laid out before adjustSize
            // picks the size that is grabbed.
            QApplication::processEvents();
            window->adjustSize();
            const QString path = testOutputPath(QStringLiteral("update-%1-%2.png").arg(QLatin1String(theme), name));
            EXPECT_TRUE(window->grab().toImage().save(path)) << path.toStdString();
        }
    }
    void set(const UpdateState& state, std::optional<UpdateManifest> available)
    {
        // Both values are forced directly, without a query; the manifest is set before the state.
        UpdateManagerTestAccess::setAvailable(*updates, available);
        UpdateManagerTestAccess::setState(*updates, state);
    }

    ScopedKitLanguage language{"de"};
    // Dates as a German desktop writes them.
    QLocale savedLocale = [] {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        return saved;
    }();
    std::unique_ptr<UpdateManager> updates;
};

}  // namespace

TEST_F(UpdateScreenshots, EveryRowOfTheStateTable)
{
    const QString failure =
        QStringLiteral("Prüfen nicht möglich: api.quenlaris.com antwortet nicht wie erwartet (HTTP 500).");
    // A fixed last-check time keeps the dates in the images the same on every run.
    UpdateManagerTestAccess::setLastCheck(*updates, QDateTime(QDate(2024, 6, 3), QTime(9, 41)));
    set(UpdateState::downloading(0.35), release);
    shoot(QStringLiteral("downloading"));
    set(UpdateState::installing(), release);
    shoot(QStringLiteral("installing"));
    set(UpdateState::failed(QStringLiteral("Update fehlgeschlagen: Operation canceled")), release);
    shoot(QStringLiteral("failed-available"));
    set(UpdateState::failed(failure), std::nullopt);
    shoot(QStringLiteral("failed-two-lines"));
    set(UpdateState::available(), release);
    shoot(QStringLiteral("available"));
    set(UpdateState::upToDate(), std::nullopt);
    shoot(QStringLiteral("up-to-date"));
    set(UpdateState::checking(), std::nullopt);
    shoot(QStringLiteral("checking"));
    // An invalid QDateTime leaves no last check, for the never-checked idle row.
    UpdateManagerTestAccess::setLastCheck(*updates, QDateTime());
    set(UpdateState::idle(), std::nullopt);
    shoot(QStringLiteral("idle-never-checked"));
}

TEST_F(UpdateScreenshots, ReleaseNotes)
{
    UpdateManagerTestAccess::setLastCheck(*updates, QDateTime(QDate(2024, 6, 3), QTime(9, 41)));
    // Notes absent, one short line, then 14 long lines so the notes area must scroll.
    release.notes.clear();
    set(UpdateState::available(), release);
    shoot(QStringLiteral("notes-absent"));
    release.notes = QStringLiteral("Kleinere Verbesserungen.");
    set(UpdateState::available(), release);
    shoot(QStringLiteral("notes-short"));
    QStringList lines;
    for (int i = 1; i <= 14; ++i)
        lines.append(
            QStringLiteral("• Verbesserung Nummer %1: Tunnel und Menü arbeiten verlässlicher zusammen.").arg(i));
    release.notes = lines.join(QLatin1Char('\n'));
    set(UpdateState::available(), release);
    shoot(QStringLiteral("notes-scrolling"));
}

TEST_F(UpdateScreenshots, Badge)
{
    UpdateManagerTestAccess::setAvailable(*updates, release);
    for (const auto& [theme, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        // A fresh sheet per palette holds the badge at the right edge; the layout and the badge
        // are owned by the sheet and go with it.
        QWidget sheet;
        sheet.setPalette(palette);
        sheet.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&sheet);
        row->setContentsMargins(14, 6, 14, 6);
        row->addStretch();
        row->addWidget(new UpdateBadge(*updates));
        sheet.resize(220, 28);
        sheet.show();
        QApplication::processEvents();
        const QString path = testOutputPath(QStringLiteral("update-%1-badge.png").arg(QLatin1String(theme)));
        EXPECT_TRUE(sheet.grab().toImage().save(path));
        // Three times the size, to see the symbol's edges.
        QImage large(sheet.size() * 3, QImage::Format_ARGB32);
        // A device pixel ratio of 3 lets render draw the sheet's logical size into the triple-size
        // image.
        large.setDevicePixelRatio(3);
        sheet.render(&large);
        EXPECT_TRUE(large.save(testOutputPath(QStringLiteral("update-%1-badge@3x.png").arg(QLatin1String(theme)))));
    }
}
