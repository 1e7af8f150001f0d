#include "CallStack.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

// Exported (the suite links with ENABLE_EXPORTS), so the stack names it.
__attribute__((noinline)) QStringList callStackFromNamedCaller()
{
    QStringList lines = callStackSymbols();
    asm volatile("" ::: "memory");  // no tail call: this frame must stay on the stack
    return lines;
}

TEST(CallStack, OneLinePerFrameFromTheCaller)
{
    const QStringList lines = callStackFromNamedCaller();
    ASSERT_GE(lines.size(), 3);
    // index, image, address, symbol token, " + ", offset
    const QRegularExpression layout(QStringLiteral("^(\\d+) +(\\S+) +0x([0-9a-f]{16}) (\\S+) \\+ (\\d+)$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = layout.match(lines.at(i));
        ASSERT_TRUE(match.hasMatch()) << lines.at(i).toStdString();
        EXPECT_EQ(match.captured(1).toInt(), i);
    }
    const QRegularExpressionMatch first = layout.match(lines.first());
    EXPECT_EQ(first.captured(2), QStringLiteral("platform_tests"));
    EXPECT_EQ(first.captured(4), QStringLiteral("_Z24callStackFromNamedCallerv"));
    EXPECT_EQ(lines.first().left(4), QStringLiteral("0   "));
    EXPECT_TRUE(
        layout.match(lines.at(1)).captured(4).contains(QStringLiteral("CallStack_OneLinePerFrameFromTheCaller")))
        << lines.at(1).toStdString();
}

TEST(CallStack, DemanglesSymbolsAsSymbolsAndTypeNamesAsTypes)
{
    EXPECT_EQ(demangledSymbol(QStringLiteral("_Z24callStackFromNamedCallerv")),
              QStringLiteral("callStackFromNamedCaller()"));
    EXPECT_EQ(demangledSymbol(QStringLiteral("_Zgarbage")), QStringLiteral("_Zgarbage"));
    // The runtime reads "i" as the type int; in a stack line it is a word.
    EXPECT_EQ(demangledSymbol(QStringLiteral("i")), QStringLiteral("i"));
    EXPECT_EQ(demangledSymbol(QStringLiteral("St13runtime_error")), QStringLiteral("St13runtime_error"));

    // Type names carry no "_Z".
    EXPECT_EQ(demangledTypeName(typeid(std::runtime_error).name()), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(demangledTypeName(typeid(QStringList).name()), QStringLiteral("QList<QString>"));
    EXPECT_EQ(demangledTypeName("%not a type"), QStringLiteral("%not a type"));
}
