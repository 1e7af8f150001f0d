#pragma once

#include <string>
#include <string_view>

// wg-quick and wg echo configuration lines they do not understand, keys and
// all. Whatever the helper answers, and whatever the application logs or
// shows of an answer, goes through this first.
namespace KeyMasking {

inline constexpr const char* hiddenKeyText = "(Schlüssel ausgeblendet)";

// Every WireGuard key in the text (43 characters of standard Base64 and a
// "=", wherever they stand) replaced by hiddenKeyText.
std::string hideKeys(std::string_view text);

}  // namespace KeyMasking
