#include "KeyMasking.h"

#include "WgQuickLines.h"

#include <algorithm>
#include <array>
#include <string.h>
#include <unordered_set>
#include <vector>

namespace {

// Base64 of a 32-byte key is 43 characters; a few dropped or glued on must
// not let it through.
constexpr std::size_t shortestHiddenRun = 32;

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
           || c == '_' || c == '-';
}

struct QuotingLine {
    std::string_view lead;  // what wg prints before the backquote
    const char* hidden;
};

constexpr std::array<QuotingLine, 2> quotingLines = {{
    {"Key is not the correct length or format: `", KeyMasking::hiddenKeyText},
    {"Line unrecognized: `", KeyMasking::hiddenLineText},
}};

// The runs of key characters in one piece of text.
void hideRuns(std::string_view text, std::string& out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isKeyCharacter(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isKeyCharacter(text[end]))
            ++end;
        if (end - i >= shortestHiddenRun) {
            while (end < text.size() && text[end] == '=')
                ++end;
            out += KeyMasking::hiddenKeyText;
        } else {
            out.append(text.substr(i, end - i));
        }
        i = end;
    }
}

// The quoted text of wg's leads replaced: from the backquote of the first of
// them on the line to the line's last "'", then the same after that quote
// (where no quote is left, so this goes one deep).
void hideQuotes(std::string_view line, std::string& out)
{
    const QuotingLine* first = nullptr;
    std::size_t at = std::string_view::npos;
    for (const QuotingLine& q : quotingLines) {
        const std::size_t found = line.find(q.lead);
        if (found < at) {
            at = found;
            first = &q;
        }
    }
    if (!first) {
        out.append(line);
        return;
    }
    const std::size_t quoted = at + first->lead.size();
    const std::size_t close = line.rfind('\'');
    out.append(line.substr(0, quoted));
    out += first->hidden;
    if (close == std::string_view::npos || close < quoted)
        return;
    out += '\'';
    hideQuotes(line.substr(close + 1), out);
}

// Quotes first, then runs: a run may take a lead's first word with it, and
// hiding again then finds the same, since the quotes are hidden already.
void hideLine(std::string_view line, std::string& out)
{
    std::string quotesHidden;
    hideQuotes(line, quotesHidden);
    hideRuns(quotesHidden, out);
}

}  // namespace

std::string KeyMasking::hideKeys(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const std::size_t end = text.find('\n');
        hideLine(text.substr(0, end), out);
        if (end == std::string_view::npos)
            break;
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

namespace {

constexpr std::size_t shortestHiddenPiece = 8;

// The value of a key line as wg reads it: blanks and NUL bytes left out.
void appendWgValue(std::string_view text, std::size_t offset, std::string& into)
{
    for (const char c : text.substr(offset)) {
        if (c != '\0' && !WgQuickLines::isBlank(c))
            into += c;
    }
}

}  // namespace

std::string KeyMasking::hideKeyPieces(std::string_view text, std::string_view configuration)
{
    // Every value, one after the other with a line feed between, which no
    // value holds: no piece reaches from one into the next.
    std::string values;
    for (const WgQuickLines::Line& line : WgQuickLines::split(configuration)) {
        for (const std::string_view name : {std::string_view("PrivateKey"), std::string_view("PresharedKey")}) {
            if (const auto offset = WgQuickLines::wgValueOffset(line.text, name)) {
                appendWgValue(line.text, *offset, values);
                values += '\n';
            }
        }
    }
    // Every piece of at least the shortest length is made of such pieces of
    // exactly that length; each one found in a value is hidden.
    std::unordered_set<std::string_view> pieces;
    for (std::size_t i = 0; i + shortestHiddenPiece <= values.size(); ++i) {
        const std::string_view piece(values.data() + i, shortestHiddenPiece);
        if (piece.find('\n') == std::string_view::npos)
            pieces.insert(piece);
    }
    std::vector<bool> hidden(text.size(), false);
    for (std::size_t i = 0; !pieces.empty() && i + shortestHiddenPiece <= text.size(); ++i) {
        if (pieces.count(text.substr(i, shortestHiddenPiece)) != 0)
            std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(i),
                      hidden.begin() + static_cast<std::ptrdiff_t>(i + shortestHiddenPiece), true);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!hidden[i]) {
            out += text[i];
            continue;
        }
        out += hiddenKeyText;
        while (i + 1 < text.size() && hidden[i + 1])
            ++i;
    }
    pieces.clear();
    ::explicit_bzero(values.data(), values.size());
    return out;
}
