/*
 * Checks a configuration's text against the bounds set for a user's file: line length, the
 * root-only settings FwMark, Table and ListenPort, name servers, and the characters Address and
 * DNS values may hold. Each check walks the lines as WgQuickLines splits them and reads values as
 * wg-quick and wg would, skipping NUL bytes and blanks, so that what passes here is what those
 * tools will see.
 */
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

// Address allows hex digits, dots, colons, slashes, commas and blanks. DNS allows letters, digits,
// dots, hyphens, underscores, colons, commas and blanks.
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

// wg-quick's value: trimmed of blanks; bash has dropped the NUL bytes.
bool valueIs(std::string_view value, std::string_view expected)
{
    // matched counts the expected characters seen so far. A blank after a match sets ended, so any
    // later character fails: "  auto " reaches 4 and passes, while "au to" fails at 't'.
    std::size_t matched = 0;
    bool ended = false;
    for (const char c : value) {
        if (c == '\0')
            continue;
        if (WgQuickLines::isBlank(c)) {
            ended = matched > 0;
            continue;
        }
        if (ended || matched == expected.size() || c != expected[matched])
            return false;
        ++matched;
    }
    return matched == expected.size();
}

bool isTableOfItsOwn(const WgQuickLines::Line& line)
{
    // An empty value is no table at all, as wg-quick reads it: "auto".
    return valueIs(line.value, "") || valueIs(line.value, "auto") || valueIs(line.value, "off");
}

// wg's value (blanks and NUL bytes left out) as a port of 1024 or above.
bool isUnprivilegedPort(const WgQuickLines::Line& line)
{
    const auto offset = WgQuickLines::wgValueOffset(line.text, "ListenPort");
    // wg-quick's reading only: wg itself then finds no ListenPort line.
    if (!offset)
        return true;
    unsigned long port = 0;
    bool any = false;
    for (const char c : line.text.substr(*offset)) {
        if (c == '\0' || WgQuickLines::isBlank(c))
            continue;
        if (!isDigit(c))
            return false;
        // Checking after each digit keeps port from overflowing however long the value is. Blanks
        // are skipped, so "8 0 8 0" reads as 8080 and passes, while "65536" fails, and a value of
        // only blanks fails because any stays false.
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535)
            return false;
        any = true;
    }
    return any && port >= 1024;
}

}  // namespace

bool ConfigValues::hasOverlongLine(std::string_view configuration)
{
    while (!configuration.empty()) {
        const std::size_t end = configuration.find('\n');
        // The newline is not counted, and a last line without one is measured to the end of the
        // text; a '\r' counts as a byte.
        if ((end == std::string_view::npos ? configuration.size() : end) > maxLineBytes)
            return true;
        if (end == std::string_view::npos)
            break;
        configuration.remove_prefix(end + 1);
    }
    return false;
}

std::optional<std::string> ConfigValues::firstRootOnlyKey(std::string_view configuration)
{
    for (const WgQuickLines::Line& line : WgQuickLines::split(configuration)) {
        // The first matching line decides. FwMark is refused with any value, Table with anything
        // but empty, auto or off, and ListenPort below 1024 or when it is not a number.
        if (WgQuickLines::eitherReadingIs(line, "FwMark"))
            return std::string("FwMark");
        if (WgQuickLines::eitherReadingIs(line, "Table") && !isTableOfItsOwn(line))
            return std::string("Table");
        if (WgQuickLines::eitherReadingIs(line, "ListenPort") && !isUnprivilegedPort(line))
            return std::string("ListenPort");
    }
    return std::nullopt;
}

bool ConfigValues::hasNameServers(std::string_view configuration)
{
    for (const WgQuickLines::Line& line : WgQuickLines::split(configuration)) {
        if (!WgQuickLines::keyIs(line.key, "DNS"))
            continue;
        // A DNS line of only commas, blanks and NUL bytes names no server.
        for (const char c : line.value) {
            if (c != '\0' && c != ',' && !WgQuickLines::isBlank(c))
                return true;
        }
    }
    return false;
}

bool ConfigValues::isOwnRecordName(std::string_view tunnelName)
{
    return tunnelName.find('.') == std::string_view::npos && tunnelName != "NetworkManager";
}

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
