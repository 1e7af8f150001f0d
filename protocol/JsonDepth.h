#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

// Every JSON the programs decode, from a file or from an answer, goes through
// here: a document nested deeper than maxDepth is refused like one that is not
// JSON at all. The decoders walk what they get by recursion, and a hostile
// file of a few hundred kilobytes of "[" would otherwise run them off the stack.
//
//     const nlohmann::json j = JsonDepth::parse(bytes.begin(), bytes.end());
//     if (j.is_discarded())
//         return std::nullopt;
namespace JsonDepth {

// Arrays and objects inside each other, the outermost counting as 1.
constexpr int maxDepth = 64;

// The document, or a discarded value when it is not JSON or nests too deep.
nlohmann::json parse(const char* begin, const char* end);
inline nlohmann::json parse(std::string_view text)
{
    return parse(text.data(), text.data() + text.size());
}

// Whether text nests no deeper than maxDepth; for text a parser other than
// nlohmann's decodes. Text that is not JSON counts as within: that parser
// refuses it itself.
bool withinLimit(const char* begin, const char* end);
inline bool withinLimit(std::string_view text)
{
    return withinLimit(text.data(), text.data() + text.size());
}

}  // namespace JsonDepth
