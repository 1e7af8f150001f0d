/*
 * Runs isPlainFileName over a table and prints the failing name. The table accepts names with
 * leading or repeated dots, spaces and backslashes. It refuses the empty name, "." and "..", any
 * name holding a "/" anywhere, and a name with an embedded NUL.
 */
#include "PlainFileName.h"

#include <gtest/gtest.h>

TEST(PlainFileName, AcceptsOnlyANameThatStaysInItsFolder)
{
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("PellVesk-1.3.zip"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("..."), true},
        {QStringLiteral("..zip"), true},
        {QStringLiteral("a b\\c"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../PellVesk-1.3.zip"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a/"), false},
        {QStringLiteral("/abs"), false},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name.toStdString();
}
