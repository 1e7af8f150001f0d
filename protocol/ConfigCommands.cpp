#include "ConfigCommands.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 4> commandKeys = {"PreUp", "PostUp", "PreDown", "PostDown"};
constexpr std::size_t longestKey = 8;

// bash's [[:space:]] in the C locale: wg-quick runs with no locale set.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// The line is looked at where it lies, not copied: it may be the private key's.
std::optional<std::string> commandKeyOf(std::string_view line)
{
    line = line.substr(0, line.find('#'));
    line = line.substr(0, line.find('='));
    // The key without NUL bytes and without the blanks around it; a blank
    // inside it, or more characters than the longest key, and it is none of them.
    std::array<char, longestKey> key{};
    std::size_t length = 0;
    bool blankAfterKey = false;
    for (const char c : line) {
        if (c == '\0')
            continue;
        if (isBlank(c)) {
            blankAfterKey = length > 0;
            continue;
        }
        if (blankAfterKey || length == key.size())
            return std::nullopt;
        key[length++] = c;
    }
    const std::string_view found(key.data(), length);
    for (const std::string_view k : commandKeys) {
        if (equalsIgnoringCase(found, k))
            return std::string(k);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ConfigCommands::firstCommandKey(std::string_view configuration)
{
    while (!configuration.empty()) {
        const std::size_t end = configuration.find('\n');
        if (auto key = commandKeyOf(configuration.substr(0, end)))
            return key;
        if (end == std::string_view::npos)
            break;
        configuration.remove_prefix(end + 1);
    }
    return std::nullopt;
}
