/*
 * Small text helpers for the workers: trimming, splitting tab-separated output into rows of
 * fields, strict integer parsing and a suffix test. tabTable returns views into the caller's text,
 * so that text must outlive the rows.
 */
#include "Text.h"

#include "Utf8.h"

#include <charconv>

namespace {

bool isSpaceOrBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The loop runs one step past the end so that the last piece is flushed, and runs of separators
// give no empty pieces: "a\t\tb\t" yields "a" and "b".
std::vector<std::string_view> splitDropEmpty(std::string_view text, bool (*isSeparator)(char))
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

bool isTab(char c)
{
    return c == '\t';
}

bool allDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

std::string Text::trim(std::string_view text)
{
    while (!text.empty() && isSpaceOrBreak(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpaceOrBreak(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string Text::decode(std::string_view bytes)
{
    return withReplacementCharacters(bytes);
}

std::vector<std::vector<std::string_view>> Text::tabTable(std::string_view text)
{
    std::vector<std::vector<std::string_view>> rows;
    for (const auto line : splitDropEmpty(text, isLineBreak))
        rows.push_back(splitDropEmpty(line, isTab));
    return rows;
}

std::optional<std::int64_t> Text::parseInt64(std::string_view text)
{
    // from_chars takes a minus but no plus, so the sign is looked at here.
    std::string_view digits = text;
    // Empty text, a lone sign or "+-5" leave no all-digit rest and fail here, before text.front()
    // is read; "+42" loses its plus below and parses as 42.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (!allDigits(digits))
        return std::nullopt;
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value past the range, such as 9223372036854775808, fails with result_out_of_range, while
    // -9223372036854775808 still parses.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool Text::endsWith(std::string_view text, std::string_view suffix)
{
    // An empty suffix always matches.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
