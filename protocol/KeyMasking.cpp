#include "KeyMasking.h"

#include <array>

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
