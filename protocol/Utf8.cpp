#include "Utf8.h"

namespace {

// The length of the well-formed character at the start of `text`, or 0 with
// *broken set to how many bytes of an ill-formed start belong together (at
// least 1). The ranges of the second byte rule out overlong forms, surrogates
// and everything above U+10FFFF.
std::size_t characterLength(std::string_view text, std::size_t* broken)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    *broken = 1;
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size() || byte(i) < low || byte(i) > high) {
            *broken = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        std::size_t broken = 0;
        const std::size_t length = characterLength(text, &broken);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string withReplacementCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t broken = 0;
        const std::size_t length = characterLength(text, &broken);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(broken);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}
