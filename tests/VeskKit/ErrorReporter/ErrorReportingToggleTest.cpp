/*
 * Tests ErrorReportingToggle, the settings view with a check box for crash and error reports and a
 * label explaining what a report holds. Clicking the box writes the "VeskKitErrorReports" default
 * and the reporter's enabled state. The view reads the setting again when it shows, and a new view
 * reads the stored value. Its texts follow the kit language in effect when it is shown. Every test
 * uses its own ScopedXdgHome, so stored settings do not leak between tests.
 */
#include "ErrorReporter/ErrorReporter.h"
#include "ErrorReporter/ErrorReportingToggle.h"

#include "Defaults.h"
#include "KitConfiguration.h"
#include "support/SupportTestKit.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The explanation is the first QLabel child; an empty string means the view has no label.
QString explanationOf(const ErrorReportingToggle& toggle)
{
    const QList<QLabel*> labels = toggle.findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

}  // namespace

TEST(ErrorReportingToggle, SwitchesTheReportsSetting)
{
    ScopedXdgHome home;
    ErrorReportingToggle toggle;
    toggle.show();
    EXPECT_TRUE(toggle.checkBox()->isChecked());  // on while nothing is stored

    // The click lands in the box's center, so it toggles the setting as a user's click would.
    QTest::mouseClick(toggle.checkBox(), Qt::LeftButton, {}, toggle.checkBox()->rect().center());
    EXPECT_FALSE(toggle.checkBox()->isChecked());
    // One click stores false and turns reporting off in the reporter itself.
    EXPECT_EQ(Defaults::standard().boolValue(QStringLiteral("VeskKitErrorReports")), false);
    EXPECT_FALSE(ErrorReporter::isEnabled());

    QTest::mouseClick(toggle.checkBox(), Qt::LeftButton, {}, toggle.checkBox()->rect().center());
    EXPECT_EQ(Defaults::standard().boolValue(QStringLiteral("VeskKitErrorReports")), true);

    // a setting changed elsewhere shows when the view shows again
    ErrorReporter::setEnabled(false);
    toggle.hide();
    toggle.show();
    EXPECT_FALSE(toggle.reportsEnabled());
    ErrorReportingToggle fresh;
    EXPECT_FALSE(fresh.reportsEnabled());
}

TEST(ErrorReportingToggle, SaysWhatAReportHoldsInTheLanguageOfTheMoment)
{
    ScopedXdgHome home;
    // The explanation names the production server's host, so the expected text is built from it.
    const QString host = KitConfiguration::productionServer().host();
    ErrorReportingToggle toggle;
    {
        ScopedKitLanguage german("de");
        // The texts are only renewed when the view shows, so it is hidden and shown again inside
        // each language scope.
        toggle.hide();
        toggle.show();
        EXPECT_EQ(toggle.checkBox()->text(), QStringLiteral("Absturz- und Fehlerberichte an den Entwickler senden"));
        EXPECT_EQ(
            explanationOf(toggle),
            QStringLiteral("Nach einem Absturz oder Fehler geht ein Bericht mit technischen Angaben (Aufrufkette, "
                           "App- und Systemversion) an ")
                + host + QStringLiteral(" – ohne deine Dokumente und ohne persönliche Daten."));
    }
    {
        ScopedKitLanguage english("en");
        toggle.hide();
        toggle.show();
        EXPECT_EQ(toggle.checkBox()->text(), QStringLiteral("Send crash and error reports to the developer"));
        EXPECT_EQ(explanationOf(toggle),
                  QStringLiteral("After a crash or error, a report with technical details (call stack, app and system "
                                 "version) goes to ")
                      + host + QStringLiteral(" – without your documents or personal data."));
    }
}
