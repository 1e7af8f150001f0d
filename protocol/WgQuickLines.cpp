/*
 * Splits a configuration into lines and tells whether a line is a given key under either of two
 * readings. split() cuts at line feeds, and lineOf() drops everything from the first "#" and cuts
 * at the first "=". keyIs() reads that untrimmed key the way wg-quick does, while wgValueOffset()
 * rereads the raw text the way wg does, so neither depends on the other's cut.
 */
#include "WgQuickLines.h"

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

WgQuickLines::Line lineOf(std::string_view text)
{
    text = text.substr(0, text.find('#'));
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return {text, text, text};
    return {text, text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace

bool WgQuickLines::isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<WgQuickLines::Line> WgQuickLines::split(std::string_view configuration)
{
    std::vector<Line> lines;
    while (!configuration.empty()) {
        const std::size_t end = configuration.find('\n');
        lines.push_back(lineOf(configuration.substr(0, end)));
        // A final line feed leaves the view empty, so no empty last line is added.
        if (end == std::string_view::npos)
            break;
        configuration.remove_prefix(end + 1);
    }
    return lines;
}

bool WgQuickLines::keyIs(std::string_view key, std::string_view name)
{
    std::size_t matched = 0;
    bool blankAfterKey = false;
    for (const char c : key) {
        if (c == '\0')
            continue;
        if (isBlank(c)) {
            // Blanks before the first matched letter keep the flag off; "Fw Mark" fails at the
            // "M".
            blankAfterKey = matched > 0;
            continue;
        }
        if (blankAfterKey || matched == name.size() || asciiLower(c) != asciiLower(name[matched]))
            return false;
        ++matched;
    }
    return matched == name.size() && matched > 0;
}

std::optional<std::size_t> WgQuickLines::wgValueOffset(std::string_view text, std::string_view name)
{
    std::size_t matched = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0' || isBlank(c))
            continue;
        // Once the whole name is matched, the next non-blank byte must be "="; "FwMarks=1" fails
        // at the "s".
        if (matched == name.size())
            return c == '=' ? std::optional<std::size_t>(i + 1) : std::nullopt;
        if (asciiLower(c) != asciiLower(name[matched]))
            return std::nullopt;
        ++matched;
    }
    return std::nullopt;
}

bool WgQuickLines::eitherReadingIs(const Line& line, std::string_view name)
{
    return keyIs(line.key, name) || wgValueOffset(line.text, name).has_value();
}
