/*
 * Checks the nesting cap of UpdateJson::object: an answer whose outer object plus depth - 1 nested
 * arrays reaches JsonDepth::maxDepth decodes, while one level more, or 200000 levels, throws
 * DecodingError.
 */
#include "HostileFiles.h"
#include "JsonDepth.h"
#include "update/UpdateJson.h"

#include <gtest/gtest.h>

TEST(UpdateJsonDepth, AnAnswerNestedPastTheCapIsNotValidJson)
{
    // The answer's object is the first level.
    const auto answer = [](int depth) { return "{\"x\":" + hostile::nestedArrays(depth - 1) + "}"; };
    EXPECT_NO_THROW(UpdateJson::object(answer(JsonDepth::maxDepth)));
    EXPECT_THROW(UpdateJson::object(answer(JsonDepth::maxDepth + 1)), UpdateJson::DecodingError);
    EXPECT_THROW(UpdateJson::object(answer(200000)), UpdateJson::DecodingError);
}
