#pragma once

#include "TunnelStatus.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The helper's one answer per connection.
struct HelperResponse {
    bool success = false;
    std::optional<std::string> output;
    std::optional<std::string> error;
    std::optional<std::int64_t> exitCode;
    std::optional<std::vector<std::string>> activeTunnels;
    std::optional<std::map<std::string, TunnelStatus>> tunnelStatus;

    // success false with this error text and nothing else.
    static HelperResponse failure(std::string error);

    // The helper's whole answer to a peer it does not serve (neither root nor
    // an allowed user): the application takes it as "no helper for me".
    static constexpr const char* notAuthorizedError = "Not authorized";
    bool isNotAuthorized() const { return !success && error && *error == notAuthorizedError; }
    // The answer to a user's up, down or teardown of a tunnel that another
    // account (or root) brought up.
    static constexpr const char* otherOwnerError = "Tunnel belongs to another user";
    // The answer to a user's up of one more tunnel while that user has as
    // many up as the helper lets one account have.
    static constexpr const char* tooManyTunnelsError = "Too many tunnels up for this user";

    // Compact JSON in field order; nothing when a text is not valid UTF-8.
    std::optional<std::string> encode() const;
    static std::optional<HelperResponse> decode(std::string_view json);

    bool operator==(const HelperResponse&) const = default;
};
