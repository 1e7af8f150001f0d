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
    EXPECT_TRUE(layout.match(lines.at(1)).captured(4).contains(QStringLiteral("CallStack_OneLinePerFrameFromTheCaller")))
        << lines.at(1).toStdString();
}

TEST(CallStack, DemanglesSymbolsAndTypeNames)
{
    const struct {
        const char* token;
        const char* expected;
    } symbols[] = {
        {"_Z24callStackFromNamedCallerv", "callStackFromNamedCaller()"},
        {"_ZNKSt6vectorIiSaIiEE4sizeEv", "std::vector<int, std::allocator<int> >::size() const"},
        {"_Zgarbage", "_Zgarbage"},
        // a word the runtime would read as a type name is no symbol
        {"i", "i"},
        {"St13runtime_error", "St13runtime_error"},
        {"", ""},
    };
    for (const auto& c : symbols)
        EXPECT_EQ(demangledSymbol(QString::fromUtf8(c.token)), QString::fromUtf8(c.expected)) << c.token;

    // type names carry no "_Z"
    EXPECT_EQ(demangledTypeName(typeid(std::runtime_error).name()), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(demangledTypeName(typeid(QStringList).name()), QStringLiteral("QList<QString>"));
    EXPECT_EQ(demangledTypeName("%not a type"), QStringLiteral("%not a type"));
}
