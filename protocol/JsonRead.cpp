/*
 * Strict typed readers for the records' JSON members. The optional readers report failure only for
 * a present, non-null value of the wrong type.
 */
#include "JsonRead.h"

#include <limits>

namespace JsonRead {

bool asInt64(const nlohmann::json& value, std::int64_t& out)
{
    // The parser stores non-negative integers as unsigned, so one above INT64_MAX, such as
    // 9223372036854775808, is refused instead of wrapping to a negative value.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    return false;
}

bool optionalString(const nlohmann::json& object, const char* key, std::optional<std::string>& out)
{
    // Cleared first, so an absent or failed read never leaves an earlier value behind.
    out.reset();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool optionalInt64(const nlohmann::json& object, const char* key, std::optional<std::int64_t>& out)
{
    out.reset();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    std::int64_t v = 0;
    if (!asInt64(*it, v))
        return false;
    out = v;
    return true;
}

}  // namespace JsonRead
