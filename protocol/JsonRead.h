#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Strict readers shared by the records. Each returns false when the member is
// present with a value of the wrong type; absence and null leave `out` empty.
namespace JsonRead {

bool optionalString(const nlohmann::json& object, const char* key, std::optional<std::string>& out);
bool optionalInt64(const nlohmann::json& object, const char* key, std::optional<std::int64_t>& out);
// A JSON integer in the signed 64-bit range; a fraction or an exponent is not an integer.
bool asInt64(const nlohmann::json& value, std::int64_t& out);

}  // namespace JsonRead
