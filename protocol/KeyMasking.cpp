#include "KeyMasking.h"

namespace {

// Base64 of 32 bytes: 43 characters of the alphabet, then one "=".
constexpr std::size_t keyCharacters = 43;

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whether a key ends with the "=" at `equals`. No boundary is asked for in
// front: "PresharedKey" glued to a key is still a key to hide.
bool endsKey(std::string_view text, std::size_t equals)
{
    if (text[equals] != '=' || equals < keyCharacters)
        return false;
    for (std::size_t i = equals - keyCharacters; i < equals; ++i) {
        if (!isBase64Character(text[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string KeyMasking::hideKeys(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // Two keys cannot overlap: a "=" is no Base64 character.
    for (std::size_t i = keyCharacters; i < text.size(); ++i) {
        if (!endsKey(text, i))
            continue;
        out.append(text.substr(copied, i - keyCharacters - copied));
        out.append(hiddenKeyText);
        copied = i + 1;
    }
    out.append(text.substr(copied));
    return out;
}
