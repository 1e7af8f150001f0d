/*
 * Tests how the kit picks its language. The first two tests check the pure rules,
 * kitLanguage(localizations, preferred) and preferredLocalizations. The others check the versions
 * that read LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as used by kitLanguage(), kitText and
 * userPreferredLanguages. The KitLanguageEnvironment fixture saves and unsets all four variables
 * in SetUp and restores them in TearDown, so each environment test starts with none set and leaves
 * the process as it found it.
 */
#include "KitLanguage.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// Turns UTF-8 literals into a QStringList, so the tables can be written inline.
QStringList list(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

// Sets the locale variables for one test and puts the old ones back.
class KitLanguageEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every variable is saved before any is unset, and whether it was set is kept apart from
        // its value, because an unset variable and an empty one must both come back as they were.
        for (const char* name : names)
            saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        for (const char* name : names)
            qunsetenv(name);
    }
    void TearDown() override
    {
        for (const auto& entry : saved) {
            if (entry.set)
                qputenv(entry.name, entry.value);
            else
                qunsetenv(entry.name);
        }
    }
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    // The test bodies also use this list to clear the environment between table rows.
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    QList<Saved> saved;
};

}  // namespace

// In this table only "en" or "de" ever comes out, and every row with one localization or none
// gives "de".
TEST(KitLanguageRule, DecidesFromLocalizationsAndTheFirstPreferredOne)
{
    const struct {
        QStringList localizations;
        QStringList preferred;
        const char* expected;
    } cases[] = {
        {list({"de", "en"}), list({"en-GB", "de"}), "en"},
        {list({"de", "en"}), list({"DE"}), "de"},  // the preferred entry is lower-cased
        {list({"de", "en"}), list({"de-CH"}), "de"},
        {list({"de", "en"}), list({}), "en"},
        {list({"de", "en", "fr"}), list({"fr", "de"}), "en"},
        {list({"en"}), list({"en"}), "de"},
        {list({"de"}), list({"en"}), "de"},
        {list({}), list({"en"}), "de"},
        {list({"de-CH", "en-US"}), list({"en-US"}), "en"},
        {list({"DE", "en"}), list({"en"}), "de"},  // the localisation test is case-sensitive
        {list({"de", "EN"}), list({"en"}), "de"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kitLanguage(c.localizations, c.preferred), QString::fromUtf8(c.expected))
            << c.localizations.join(',').toStdString() << " / " << c.preferred.join(',').toStdString();
}

// The rows show that user entries match case-insensitively and with "_" treated as "-"; a region
// that has no localization falls back to its base language; duplicates and unmatched entries are
// dropped; and the output follows the user's order.
TEST(KitLanguageRule, OrdersLocalizationsByTheUsersLanguages)
{
    const QStringList de_en = list({"de", "en"});
    const struct {
        QStringList localizations;
        QStringList user;
        QStringList expected;
    } cases[] = {
        {de_en, list({"en-GB", "de-DE"}), list({"en", "de"})},
        {de_en, list({"de_AT"}), list({"de"})},
        {de_en, list({"fr-FR", "de"}), list({"de"})},
        {de_en, list({"fr-FR"}), list({})},
        {de_en, list({"EN-us", "en", "de", "de"}), list({"en", "de"})},
        {list({"de", "de-CH", "en"}), list({"de-CH"}), list({"de-CH"})},
        {list({"de", "de-CH", "en"}), list({"de-AT"}), list({"de"})},
        {de_en, list({}), list({})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredLocalizations(c.localizations, c.user), c.expected) << c.user.join(',').toStdString();
}

TEST_F(KitLanguageEnvironment, KitLanguageFollowsTheEnvironmentAtEveryCall)
{
    // LANGUAGE is a colon-separated list, and here en_GB comes first, so the result is English
    // even though LANG is German.
    qputenv("LANGUAGE", "en_GB:de");
    qputenv("LANG", "de_DE.UTF-8");
    EXPECT_EQ(kitLanguage(), QStringLiteral("en"));
    // kitText returns its German or its English argument, depending on the kit language at the
    // time of the call.
    EXPECT_EQ(kitText(QStringLiteral("Hallo"), QStringLiteral("Hello")), QStringLiteral("Hello"));

    // Changing only LANGUAGE changes the result, so nothing is cached between calls.
    qputenv("LANGUAGE", "fr:de_AT");
    EXPECT_EQ(kitLanguage(), QStringLiteral("de"));
    EXPECT_EQ(kitText(QStringLiteral("Hallo"), QStringLiteral("Hello")), QStringLiteral("Hallo"));

    qunsetenv("LANGUAGE");
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    EXPECT_EQ(kitLanguage(), QStringLiteral("en"));  // LC_ALL wins over LANG
}

TEST_F(KitLanguageEnvironment, UserLanguagesComeFromTheLocaleVariables)
{
    qputenv("LANGUAGE", "de_CH:en");
    qputenv("LC_MESSAGES", "fr_FR.UTF-8@euro");
    qputenv("LANG", "C");
    // Entries from LANGUAGE come first, then LC_MESSAGES with ".UTF-8" and "@euro" removed and "_"
    // replaced by "-"; LANG=C adds nothing. Only the first three entries are compared, because the
    // list may go on beyond them.
    const QStringList languages = userPreferredLanguages();
    ASSERT_GE(languages.size(), 3);
    EXPECT_EQ(languages.mid(0, 3), list({"de-CH", "en", "fr-FR"}));
}

// gettext's rule: LANGUAGE counts only when the locale in effect for messages
// is not C or POSIX. Each case asks for German through LANGUAGE alone.
TEST_F(KitLanguageEnvironment, LanguageCountsOnlyOutsideTheCLocale)
{
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "de"},
        {nullptr, "en_GB.UTF-8", "C", "de"},  // LC_MESSAGES is the one in effect
        {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},    // nothing set: the C locale
        {"C", nullptr, "en_US.UTF-8", "en"},  // LC_ALL wins, and it is C
        {nullptr, "POSIX", "en_US.UTF-8", "en"},
        {"", "", "en_US.UTF-8", "de"},  // set but empty counts as not set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-")
                     + " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-") + " LANG=" + (c.lang ? c.lang : "-"));
        // Each row starts from a cleared environment, so variables from an earlier row cannot
        // affect it.
        for (const char* name : names)
            qunsetenv(name);
        // LANGUAGE asks for German, so an "en" result in a row means LANGUAGE was ignored for that
        // locale.
        qputenv("LANGUAGE", "de_DE:en");
        if (c.lcAll)
            qputenv("LC_ALL", c.lcAll);
        if (c.lcMessages)
            qputenv("LC_MESSAGES", c.lcMessages);
        if (c.lang)
            qputenv("LANG", c.lang);
        EXPECT_EQ(kitLanguage(), QString::fromLatin1(c.expected));
    }
    // Nor does Qt's own list, which Qt builds from LANGUAGE as well.
    for (const char* name : names)
        qunsetenv(name);
    qputenv("LANGUAGE", "de_DE");
    qputenv("LANG", "C.UTF-8");
    // C.UTF-8 counts as the C locale, so LANGUAGE is ignored and Qt's list comes out empty as
    // well.
    EXPECT_EQ(userPreferredLanguages(), QStringList());
}
