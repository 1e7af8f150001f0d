#pragma once

#include <optional>
#include <string>
#include <string_view>

// One request to the helper: a single line of compact JSON per connection.
struct HelperRequest {
    enum class Command { up, down, status, teardown };

    Command command = Command::status;
    std::optional<std::string> configPath;
    std::optional<std::string> interfaceName;  // carries a tunnel's name, not a network interface

    static std::string_view rawValue(Command command);
    // Exact, case-sensitive match of one of the four raw values.
    static std::optional<Command> commandFromRaw(std::string_view raw);

    // Compact JSON in field order; nothing when a text is not valid UTF-8.
    std::optional<std::string> encode() const;
    static std::optional<HelperRequest> decode(std::string_view json);

    bool operator==(const HelperRequest&) const = default;
};
