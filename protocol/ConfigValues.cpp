#include "ConfigValues.h"

#include "WgQuickLines.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAddressCharacter(char c)
{
    return isHexDigit(c) || c == '.' || c == ':' || c == '/' || c == ',' || WgQuickLines::isBlank(c);
}

bool isDnsCharacter(char c)
{
    return isLetter(c) || isDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == ','
           || WgQuickLines::isBlank(c);
}

struct ValueRule {
    std::string_view key;
    bool (*allowed)(char);
};

constexpr ValueRule rules[] = {{"Address", isAddressCharacter}, {"DNS", isDnsCharacter}};

// bash has dropped the NUL bytes before it expands anything.
bool passes(std::string_view value, bool (*allowed)(char))
{
    for (const char c : value) {
        if (c != '\0' && !allowed(c))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ConfigValues::firstExpandingKey(std::string_view configuration)
{
    for (const WgQuickLines::Line& line : WgQuickLines::split(configuration)) {
        for (const ValueRule& rule : rules) {
            if (WgQuickLines::keyIs(line.key, rule.key) && !passes(line.value, rule.allowed))
                return std::string(rule.key);
        }
    }
    return std::nullopt;
}
