#pragma once

#include <string>
#include <string_view>

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD, one for each
// longest piece that begins like a character and then breaks off (the way
// Unicode recommends), so that one stray byte costs one character, not the text.
std::string withReplacementCharacters(std::string_view text);
