/*
 * Checks the kit's user-visible support texts in German and English from one table. Each row holds
 * a function that builds the text, plus the two strings it must give. The loop switches the kit
 * language between calls, so the same function is asked in both languages. A last block checks
 * that the quotation marks around a file name are the exact typographic code points for each
 * language.
 */
#include "SupportTestKit.h"

#include "DeskTexts.h"
#include "support/TicketRow.h"

#include <gtest/gtest.h>

#include <functional>

TEST(SupportDeskTexts, GermanAndEnglish)
{
    // The scope sets the language variable and a non-C locale for messages, and restores both when
    // it ends. set() then switches the language between rows without leaving the scope.
    ScopedKitLanguage language("de");
    const QString name = QStringLiteral("a/b.pdf");
    // The text is a callable rather than a value, so it is built anew after each language switch.
    // The "too large" row captures name by reference, and name lives through the whole loop.
    const struct {
        const char* name;
        std::function<QString()> text;
        const char* german;
        const char* english;
    } rows[] = {
        {"crash line", [] { return crashLine(QStringLiteral("PellVesk")); }, "PellVesk ist beim letzten Mal abgestürzt",
         "PellVesk quit unexpectedly last time"},
        {"too large", [&] { return tooLargeText(name); }, "\u201ea/b.pdf\u201c ist größer als 10 MB.",
         "\u201ca/b.pdf\u201d is larger than 10 MB."},
        {"too many", [] { return tooManyText(5); }, "Höchstens 5 Dateien je Nachricht, zusammen 20 MB.",
         "At most 5 files per message, 20 MB in total."},
        {"replies also sent", [] { return repliesAlsoSentText(QStringLiteral("a@example.test")); },
         "Antworten kommen auch per E-Mail an a@example.test.", "Replies are also sent to a@example.test."},
        {"no new replies", [] { return newRepliesText(0); }, "0 neue Antworten", "0 new replies"},
        {"one new reply", [] { return newRepliesText(1); }, "1 neue Antwort", "1 new reply"},
        {"two new replies", [] { return newRepliesText(2); }, "2 neue Antworten", "2 new replies"},
        {"answered", [] { return TicketRow::statusText(QStringLiteral("answered")); }, "Beantwortet", "Answered"},
        {"closed", [] { return TicketRow::statusText(QStringLiteral("closed")); }, "Erledigt", "Done"},
        {"Closed", [] { return TicketRow::statusText(QStringLiteral("Closed")); }, "Offen", "Open"},
        {"open", [] { return TicketRow::statusText(QStringLiteral("open")); }, "Offen", "Open"},
        {"empty status", [] { return TicketRow::statusText(QString()); }, "Offen", "Open"},
    };
    // The "Closed" and empty rows show that status matching is case-sensitive: only the exact
    // lowercase words give Answered or Done, and anything else reads as Open.
    for (const auto& row : rows) {
        language.set("de");
        EXPECT_EQ(row.text(), QString::fromUtf8(row.german)) << row.name;
        language.set("en");
        EXPECT_EQ(row.text(), QString::fromUtf8(row.english)) << row.name;
    }
    // The quotation marks are these code points, not look-alikes.
    language.set("de");
    // With the name "x", the opening mark is at index 0, the name at 1 and the closing mark at 2.
    // These two indices therefore pick out the marks: U+201E and U+201C in German, U+201C and
    // U+201D in English.
    EXPECT_EQ(tooLargeText(QStringLiteral("x")).at(0).unicode(), 0x201E);
    EXPECT_EQ(tooLargeText(QStringLiteral("x")).at(2).unicode(), 0x201C);
    language.set("en");
    EXPECT_EQ(tooLargeText(QStringLiteral("x")).at(0).unicode(), 0x201C);
    EXPECT_EQ(tooLargeText(QStringLiteral("x")).at(2).unicode(), 0x201D);
}
