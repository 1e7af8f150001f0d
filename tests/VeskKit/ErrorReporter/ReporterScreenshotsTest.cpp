/*
 * Renders the error-report toggle and the crash prompt in German and English, each in a light and
 * a dark palette, and saves every grab as a PNG under the test output path. The toggle is an
 * ordinary widget, so it is shown with its own palette. The crash prompt is a message box that
 * opens as a window of its own, so the application palette is swapped for each shot instead. A
 * test hook on the prompt grabs the box and answers it at once, so no user is needed. After the
 * loop the hook and the reporter's configuration are reset.
 */
#include "ErrorReporterTesting.h"

#include "BrandPalettes.h"
#include "ErrorReporter/ErrorReportingToggle.h"
#include "support/SupportTestKit.h"
#include "TestEnv.h"
#include "support/FakeSecretStore.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

// Pairs the theme name that goes into the file name with the palette it stands for.
struct Look {
    const char* theme;
    QPalette palette;
};

std::vector<Look> looks()
{
    return {{"light", lightPalette()}, {"dark", darkPalette()}};
}

// The application's palette for one shot; the box is a window of its own.
class ApplicationPalette {
public:
    // Keeps the current application palette before replacing it; the destructor puts it back, so
    // each loop pass leaves the application as it found it.
    explicit ApplicationPalette(const QPalette& palette)
        : m_old(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(m_old); }

private:
    QPalette m_old;
};

// Fails on a null grab before writing, then reads the written file back to check that it decodes
// as an image.
void expectSaved(const QImage& image, const QString& name)
{
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    const QString path = testOutputPath(name);
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace

TEST(ReporterScreenshots, TheReportToggle)
{
    ScopedXdgHome home;
    for (const char* language : {"de", "en"}) {
        // The language holds for this pass only; the scope ends before the next language.
        ScopedKitLanguage scope(language);
        for (const Look& look : looks()) {
            ErrorReportingToggle toggle;
            toggle.setPalette(look.palette);
            // Makes the widget paint its background from the given palette, so the dark look shows
            // in the grab.
            toggle.setAutoFillBackground(true);
            toggle.setFixedWidth(420);
            toggle.show();
            // Lets layout and painting run before the grab.
            QApplication::processEvents();
            expectSaved(toggle.grab().toImage(), QStringLiteral("error-report-toggle-%1-%2.png")
                                                     .arg(QLatin1String(language), QLatin1String(look.theme)));
        }
    }
}

TEST(ReporterScreenshots, TheCrashPrompt)
{
    ScopedXdgHome home;
    // The store must outlive the support manager, which only keeps a pointer to it.
    FakeSecretStore secrets;
    SupportManager::Options options;
    options.secrets = &secrets;
    SupportManager support(
        KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), QUrl(QStringLiteral("http://127.0.0.1:9")),
                         KitConfiguration::productionPublicKey()),
        options);
    // Uses the same configuration as the support manager, pointing at a loopback address.
    ErrorReporterTesting::configure(
        KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), QUrl(QStringLiteral("http://127.0.0.1:9")),
                         KitConfiguration::productionPublicKey()),
        &support);
    for (const char* language : {"de", "en"}) {
        ScopedKitLanguage scope(language);
        for (const Look& look : looks()) {
            ApplicationPalette palette(look.palette);
            QImage shot;
            // Runs when the prompt would wait for a click: it processes events so the box is
            // painted, grabs it and returns 0 as the answer, so the prompt ends without a user.
            ErrorReporter::setPromptAnswerForTesting([&shot](QMessageBox& box) {
                QApplication::processEvents();
                shot = box.grab().toImage();
                return 0;
            });
            // Blocks until the prompt's coroutine ends, so the shot is filled in before it is
            // saved.
            QCoro::waitFor(ErrorReporter::showCrashPrompt());
            expectSaved(
                shot, QStringLiteral("crash-prompt-%1-%2.png").arg(QLatin1String(language), QLatin1String(look.theme)));
        }
    }
    // Clears the hook so later tests get the real prompt.
    ErrorReporter::setPromptAnswerForTesting({});
    ErrorReporterTesting::unconfigure();
}
