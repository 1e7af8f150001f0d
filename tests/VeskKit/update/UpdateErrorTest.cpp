/*
 * Checks the texts users see for UpdateError cases and for UpdateManager's message helpers, in
 * German and English, with ScopedKitLanguage switching the language around each expectation. The
 * table tests pair each error, or each outcome word of the swap script, with its expected sentence
 * in both languages. Other tests check that the log detail keeps a tool's raw output while the
 * shown text may be generic. They also check that failures of other types are described through
 * localizedDescription. One test checks that the last-checked date follows the default QLocale,
 * not the interface language.
 */
#include "update/UpdateError.h"
#include "update/UpdateJson.h"
#include "update/UpdateManager.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(UpdateError, TextsInBothLanguages)
{
    // The host is passed into the server and signature errors and echoed in their texts.
    const QString host = QStringLiteral("api.quenlaris.com");
    // Each case pairs an error with its expected text in each language, as UTF-8 literals turned
    // into QString when compared.
    const struct {
        UpdateError error;
        const char* german;
        const char* english;
    } cases[] = {
        {UpdateError::server(QStringLiteral("HTTP 500"), host),
         "api.quenlaris.com antwortet nicht wie erwartet (HTTP 500).",
         "api.quenlaris.com returned an unexpected answer (HTTP 500)."},
        {UpdateError::server(QStringLiteral("?"), host), "api.quenlaris.com antwortet nicht wie erwartet (?).",
         "api.quenlaris.com returned an unexpected answer (?)."},
        // The package's own checks say what is wrong, never the tool's English.
        {UpdateError::tool(QStringLiteral("libarchive"), QStringLiteral("\n  Path contains '..'\n")),
         "Das Paket ist beschädigt. Bitte später noch einmal versuchen.",
         "The package is damaged. Please try again later."},
        {UpdateError::tool(QStringLiteral("signature"), QStringLiteral("bin/pellvesk")),
         "Das Paket ist nicht richtig signiert.", "The package is not properly signed."},
        {UpdateError::tool(QStringLiteral("ditto"), QStringLiteral("\n  no room\n")), "ditto: no room",
         "ditto: no room"},
        {UpdateError::invalidSignature(host), "Die Update-Information ist nicht von api.quenlaris.com signiert.",
         "The update information is not signed by api.quenlaris.com."},
        {UpdateError::wrongApp(), "Das Paket gehört zu einer anderen App.", "The package belongs to a different app."},
        {UpdateError::damaged(), "Das Paket ist beschädigt. Bitte später noch einmal versuchen.",
         "The package is damaged. Please try again later."},
        {UpdateError::notAnApp(), "Das Paket enthält keine App.", "The package does not contain an app."},
        {UpdateError::diskFull(),
         "Nicht genug Platz auf dem Datenträger für das Update. Bitte Platz schaffen und noch einmal versuchen.",
         "Not enough space on the disk for the update. Please free some space and try again."},
    };
    // German is checked in an inner scope, so its ScopedKitLanguage ends before the English one
    // begins; localizedDescription is checked only in German.
    for (const auto& c : cases) {
        {
            ScopedKitLanguage language("de");
            // localizedDescription, which takes any failure, must give an UpdateError the same
            // text as its own errorDescription.
            EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.german));
            EXPECT_EQ(localizedDescription(c.error), QString::fromUtf8(c.german));
        }
        ScopedKitLanguage language("en");
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.english));
    }
}

TEST(UpdateError, TheLogGetsTheToolsDetail)
{
    ScopedKitLanguage language("de");
    // The log line is the tool name and its raw detail with the trailing newline removed, although
    // the shown text for this tool is the generic damaged-package sentence.
    EXPECT_EQ(
        UpdateError::tool(QStringLiteral("libarchive"), QStringLiteral("x/: the name has an empty part\n")).logDetail(),
        QStringLiteral("libarchive: x/: the name has an empty part"));
    EXPECT_EQ(UpdateError::tool(QStringLiteral("signature"), QStringLiteral("bin/unlisted")).logDetail(),
              QStringLiteral("signature: bin/unlisted"));
    // For an error without a tool detail, the log line is the description itself.
    EXPECT_EQ(UpdateError::damaged().logDetail(), UpdateError::damaged().errorDescription());
}

TEST(UpdateError, DescriptionsOfOtherFailures)
{
    ScopedKitLanguage language("en");
    // A std::runtime_error passes its what() text through unchanged.
    EXPECT_EQ(localizedDescription(std::runtime_error("Connection refused")), QStringLiteral("Connection refused"));
    // A JSON decoding error is described by a fixed format message, not by the decoder's own
    // detail.
    EXPECT_EQ(localizedDescription(UpdateJson::DecodingError("\"available\": missing")),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

TEST(UpdateTexts, BothLanguages)
{
    // In German the date only has to produce some text after the prefix; its exact form is tested
    // in the next test.
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7));
    {
        ScopedKitLanguage language("de");
        // Each helper wraps the text or name it is given; the version label is passed through as
        // given, with or without a bracketed build.
        EXPECT_EQ(UpdateManager::couldNotCheckText(QStringLiteral("x")), QStringLiteral("Prüfen nicht möglich: x"));
        EXPECT_EQ(UpdateManager::updateFailedText(QStringLiteral("x")), QStringLiteral("Update fehlgeschlagen: x"));
        EXPECT_EQ(UpdateManager::availableText(QStringLiteral("PellVesk"), QStringLiteral("2.1 (57)")),
                  QStringLiteral("PellVesk 2.1 (57) ist da"));
        EXPECT_EQ(UpdateManager::upToDateText(QStringLiteral("PellVesk")), QStringLiteral("PellVesk ist aktuell"));
        EXPECT_EQ(UpdateManager::installedText(QStringLiteral("1.0 (3)")), QStringLiteral("Installiert: 1.0 (3)"));
        EXPECT_TRUE(UpdateManager::lastCheckedText(date).startsWith(QStringLiteral("Zuletzt geprüft: ")));
        EXPECT_EQ(UpdateManager::couldNotQuitText(QStringLiteral("PellVesk")),
                  QStringLiteral("PellVesk ließ sich nicht beenden."));
    }
    ScopedKitLanguage language("en");
    EXPECT_EQ(UpdateManager::couldNotCheckText(QStringLiteral("x")), QStringLiteral("Could not check: x"));
    EXPECT_EQ(UpdateManager::updateFailedText(QStringLiteral("x")), QStringLiteral("Update failed: x"));
    EXPECT_EQ(UpdateManager::availableText(QStringLiteral("PellVesk"), QStringLiteral("2.1")),
              QStringLiteral("PellVesk 2.1 is available"));
    EXPECT_EQ(UpdateManager::upToDateText(QStringLiteral("PellVesk")), QStringLiteral("PellVesk is up to date"));
    EXPECT_EQ(UpdateManager::installedText(QStringLiteral("1.0")), QStringLiteral("Installed: 1.0"));
    EXPECT_EQ(UpdateManager::couldNotQuitText(QStringLiteral("PellVesk")), QStringLiteral("PellVesk could not quit."));
    // The manual-install text takes no argument and is checked only in English here.
    EXPECT_EQ(
        UpdateManager::manualInstallText(),
        QStringLiteral("The app is not allowed to replace itself where it is. The package opens in your browser – "
                       "please install it by hand."));
}

TEST(UpdateTexts, LastCheckedUsesAbbreviatedDateAndShortTime)
{
    ScopedKitLanguage language("en");
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7));
    // The default locale is saved and then restored, so the two changes below do not leak into
    // other tests.
    const QLocale saved;
    // The interface language stays English, but the date follows the default locale: German gives
    // "5. März 2024, 14:07" and US English gives "Mar 5, 2024, 2:07 PM".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = UpdateManager::lastCheckedText(date);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString american = UpdateManager::lastCheckedText(date);
    QLocale::setDefault(saved);
    EXPECT_EQ(german, QStringLiteral("Last checked: 5. März 2024, 14:07"));
    EXPECT_EQ(american, QStringLiteral("Last checked: Mar 5, 2024, 2:07 PM"));
}

TEST(UpdateTexts, WhatAFailedSwapSays)
{
    // Each row maps an outcome word of the swap script to the sentence that swapFailedText puts
    // between a fixed lead-in and a note that the previous version stays.
    const struct {
        const char* outcome;
        const char* german;
        const char* english;
    } rows[] = {
        {"space",
         "Nicht genug Platz auf dem Datenträger für das Update. Bitte Platz schaffen und noch einmal versuchen.",
         "Not enough space on the disk for the update. Please free some space and try again."},
        {"copy", "Die neue Version ließ sich nicht neben die installierte kopieren.",
         "The new version could not be copied next to the installed one."},
        {"exchange", "Die neue Version ließ sich nicht an die Stelle der installierten setzen.",
         "The new version could not be put in place of the installed one."},
        {"incomplete", "Die neue Version kam nicht vollständig an ihren Platz.",
         "The new version did not arrive whole in its place."},
        // A word of a later release's script.
        {"quota", "Der Grund steht im Systemprotokoll.", "The system log says why."},
    };
    for (const auto& row : rows) {
        // Names the outcome word in any failure, so the failing row is easy to find.
        SCOPED_TRACE(row.outcome);
        {
            ScopedKitLanguage language("de");
            // The last row's word, "quota", gets the general sentence that points to the system
            // log.
            EXPECT_EQ(UpdateManager::swapFailedText(QString::fromLatin1(row.outcome)),
                      QStringLiteral("Das Update ließ sich nicht installieren: ") + QString::fromUtf8(row.german)
                          + QStringLiteral(" Die bisherige Version ist geblieben."));
        }
        ScopedKitLanguage language("en");
        EXPECT_EQ(UpdateManager::swapFailedText(QString::fromLatin1(row.outcome)),
                  QStringLiteral("The update could not be installed: ") + QString::fromUtf8(row.english)
                      + QStringLiteral(" The previous version stays installed."));
    }
}
