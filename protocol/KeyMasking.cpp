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

void hideLine(std::string_view line, std::string& out)
{
    // The first of wg's leads on the line; its quote runs to the line's last "'".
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
        hideRuns(line, out);
        return;
    }
    const std::size_t quoted = at + first->lead.size();
    const std::size_t close = line.rfind('\'');
    const std::size_t end = close != std::string_view::npos && close >= quoted ? close : line.size();
    hideRuns(line.substr(0, quoted), out);
    out += first->hidden;
    hideRuns(line.substr(end), out);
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
