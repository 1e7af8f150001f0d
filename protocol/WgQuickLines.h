#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// A configuration's lines the way wg-quick reads them: bash's "read -r",
// which drops NUL bytes and ends a line at a line feed only (the last line
// needs none); then the text before the first "#"; its key is what comes
// before the first "=", its value what comes after it (the whole text when
// there is no "="), each trimmed of blanks, and keys compared without regard
// to case (wg-quick runs with no locale set: ASCII only). Every section
// counts, not only [Interface].
//
// The views point into the configuration, which holds the private key:
// nothing of it is copied. They still hold the NUL bytes and the blanks
// around them; keyIs() and the rules that read values skip NUL bytes.
namespace WgQuickLines {

struct Line {
    std::string_view text;  // the line before its first "#"
    std::string_view key;
    std::string_view value;
};

std::vector<Line> split(std::string_view configuration);

// bash's [[:space:]] in the C locale.
bool isBlank(char c);

// Whether the key, without its NUL bytes and the blanks around it, is `name`
// in any case. A blank inside it makes it no key at all.
bool keyIs(std::string_view key, std::string_view name);

// wg's own reading of the lines that wg-quick passes on to it (wg setconf):
// the text before the first "#" with every blank and NUL byte taken out, its
// key what comes before the first "=", compared without regard to case. So
// "Fw Mark = 1", which wg-quick does not take for a key of its own, is wg's
// FwMark. Where the line's text is that key and "=", the offset in `text`
// just past that "=": the value is the rest, read without its blanks and
// NUL bytes.
std::optional<std::size_t> wgValueOffset(std::string_view text, std::string_view name);

// Whether either reading, wg-quick's or wg's, takes the line for `name`.
bool eitherReadingIs(const Line& line, std::string_view name);

}  // namespace WgQuickLines
