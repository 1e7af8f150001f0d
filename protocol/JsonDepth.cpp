#include "JsonDepth.h"

#include <cstddef>
#include <string>

namespace {

using nlohmann::json;

struct TooDeep {};

// The parser's depth is that of the container being opened: 0 for the
// outermost, so maxDepth - 1 for the deepest one allowed.
bool opensTooDeep(int depth, json::parse_event_t event)
{
    return (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
           && depth >= JsonDepth::maxDepth;
}

}  // namespace

namespace JsonDepth {

json parse(const char* begin, const char* end)
{
    const json::parser_callback_t refuseDeep = [](int depth, json::parse_event_t event, json&) {
        if (opensTooDeep(depth, event))
            throw TooDeep{};
        return true;
    };
    try {
        return json::parse(begin, end, refuseDeep, false);
    } catch (const TooDeep&) {
        return json(json::value_t::discarded);
    }
}

bool withinLimit(const char* begin, const char* end)
{
    // Brackets inside strings do not count; nothing here needs to be JSON.
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\' && p + 1 != end)
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    return true;
}

}  // namespace JsonDepth
