/*
 * Checks the nesting limit JsonDepth::maxDepth, which JsonDepth::parse, JsonDepth::withinLimit and
 * the helper request and response decoders all enforce alike. Documents up to the limit are
 * accepted and deeper ones refused by each of them. Objects and arrays each count as one level,
 * while brackets inside strings do not count.
 */
#include "HelperRequest.h"
#include "HelperResponse.h"
#include "JsonDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An object whose "extra" member holds arrays, so that the whole document is
// `depth` levels deep.
std::string objectOfDepth(const std::string& members, int depth)
{
    // The outer object is one level, so depth 3 gives {members,"extra":[[]]}.
    const int arrays = depth - 1;
    return "{" + members + ",\"extra\":" + std::string(std::size_t(arrays), '[') + std::string(std::size_t(arrays), ']')
           + "}";
}

std::string arraysOfDepth(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

struct DepthCase {
    const char* name;
    int depth;
    bool accepted;
};

class DepthTable : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthTable, EveryDecoderAcceptsUpToTheLimitAndRefusesBeyond)
{
    const DepthCase& c = GetParam();
    EXPECT_EQ(!JsonDepth::parse(arraysOfDepth(c.depth)).is_discarded(), c.accepted);
    EXPECT_EQ(JsonDepth::withinLimit(arraysOfDepth(c.depth)), c.accepted);
    EXPECT_EQ(HelperRequest::decode(objectOfDepth(R"("command":"status")", c.depth)).has_value(), c.accepted);
    EXPECT_EQ(HelperResponse::decode(objectOfDepth(R"("success":true)", c.depth)).has_value(), c.accepted);
}

// 200000 levels checks that a very deep document is refused by every decoder as well.
INSTANTIATE_TEST_SUITE_P(Depths, DepthTable,
                         ::testing::Values(DepthCase{"two", 2, true}, DepthCase{"limit", JsonDepth::maxDepth, true},
                                           DepthCase{"oneMore", JsonDepth::maxDepth + 1, false},
                                           DepthCase{"deep", 200000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonDepth, MixedObjectsAndArraysCountAlike)
{
    std::string text;
    // 32 pairs of an object holding an array give 64 levels, which parse accepts. One more array
    // around them makes 65, which both parse and withinLimit refuse.
    for (int i = 0; i < 32; ++i)
        text += "{\"a\":[";
    std::string closing;
    for (int i = 0; i < 32; ++i)
        closing += "]}";
    EXPECT_FALSE(JsonDepth::parse(text + closing).is_discarded());
    EXPECT_TRUE(JsonDepth::parse("[" + text + closing + "]").is_discarded());
    EXPECT_FALSE(JsonDepth::withinLimit("[" + text + closing + "]"));
}

TEST(JsonDepth, BracketsInsideTextsDoNotCount)
{
    // Inside the one string are 100 '[', an escaped quote and 100 '{', all of them text, so the
    // document is only one level deep.
    const std::string deepText = "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]";
    EXPECT_FALSE(JsonDepth::parse(deepText).is_discarded());
    EXPECT_TRUE(JsonDepth::withinLimit(deepText));
}

TEST(JsonDepth, NotJsonIsDiscarded)
{
    // A truncated object and an empty text are both discarded.
    EXPECT_TRUE(JsonDepth::parse("{\"a\":").is_discarded());
    EXPECT_TRUE(JsonDepth::parse("").is_discarded());
}

}  // namespace
