#pragma once

#include "PlainFileNameRule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text handling shared by the command workers.
namespace Text {

// Removes whitespace and line breaks at both ends.
std::string trim(std::string_view text);
// The bytes as UTF-8 text; what is not UTF-8 becomes U+FFFD, the rest stays.
std::string decode(std::string_view bytes);
// Splits at every line break, then each line at TABs; empty pieces are dropped.
std::vector<std::vector<std::string_view>> tabTable(std::string_view text);
// An optional sign followed by decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseInt64(std::string_view text);
// The file-name rule both programs share (PlainFileNameRule.h), also to be
// called as Text::isPlainFileName.
using ::isPlainFileName;
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace Text
