/*
 * Turns the helper's answer into one line of compact JSON and back. Only success is always
 * present, and each optional member is written only when set. Tunnel statistics become an object
 * keyed by tunnel name, with three integer fields each. Decoding goes through the depth-limited
 * parser and rejects the whole answer as soon as any member has the wrong type.
 */
#include "HelperResponse.h"

#include "JsonDepth.h"
#include "JsonRead.h"

#include <nlohmann/json.hpp>

HelperResponse HelperResponse::failure(std::string error)
{
    HelperResponse r;
    r.success = false;
    r.error = std::move(error);
    return r;
}

std::optional<std::string> HelperResponse::encode() const
{
    nlohmann::ordered_json j;
    j["success"] = success;
    if (output)
        j["output"] = *output;
    if (error)
        j["error"] = *error;
    if (exitCode)
        j["exitCode"] = *exitCode;
    if (activeTunnels) {
        // An empty list is still written as [], so after decoding a set but empty activeTunnels
        // stays distinct from an absent one.
        auto& list = j["activeTunnels"] = nlohmann::ordered_json::array();
        for (const auto& name : *activeTunnels)
            list.push_back(name);
    }
    if (tunnelStatus) {
        auto& map = j["tunnelStatus"] = nlohmann::ordered_json::object();
        for (const auto& [name, status] : *tunnelStatus) {
            nlohmann::ordered_json s;
            s["lastHandshake"] = status.lastHandshake;
            s["rxBytes"] = status.rxBytes;
            s["txBytes"] = status.txBytes;
            // std::map iterates in name order, so the object's keys come out sorted.
            map[name] = std::move(s);
        }
    }
    try {
        // dump throws when any string, including a tunnel name used as a key, is not valid UTF-8.
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

namespace {

// Reads the three statistics through parallel arrays of keys and target fields. A missing key or a
// non-integer value fails the read, and the fields read before it stay written.
bool readStatus(const nlohmann::json& value, TunnelStatus& out)
{
    if (!value.is_object())
        return false;
    const char* keys[] = {"lastHandshake", "rxBytes", "txBytes"};
    std::int64_t* fields[] = {&out.lastHandshake, &out.rxBytes, &out.txBytes};
    for (int i = 0; i < 3; ++i) {
        const auto it = value.find(keys[i]);
        if (it == value.end() || !JsonRead::asInt64(*it, *fields[i]))
            return false;
    }
    return true;
}

}  // namespace

std::optional<HelperResponse> HelperResponse::decode(std::string_view json)
{
    const auto j = JsonDepth::parse(json);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    HelperResponse r;
    const auto success = j.find("success");
    if (success == j.end() || !success->is_boolean())
        return std::nullopt;
    r.success = success->get<bool>();
    if (!JsonRead::optionalString(j, "output", r.output) || !JsonRead::optionalString(j, "error", r.error)
        || !JsonRead::optionalInt64(j, "exitCode", r.exitCode))
        return std::nullopt;

    // An explicit null counts as absent, as in the JsonRead helpers. Any other non-array value, or
    // a single non-string element, refuses the answer.
    if (const auto it = j.find("activeTunnels"); it != j.end() && !it->is_null()) {
        if (!it->is_array())
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& name : *it) {
            if (!name.is_string())
                return std::nullopt;
            names.push_back(name.get<std::string>());
        }
        r.activeTunnels = std::move(names);
    }
    if (const auto it = j.find("tunnelStatus"); it != j.end() && !it->is_null()) {
        if (!it->is_object())
            return std::nullopt;
        std::map<std::string, TunnelStatus> map;
        // A single malformed status discards the whole answer, not just that tunnel.
        for (const auto& [name, value] : it->items()) {
            TunnelStatus status;
            if (!readStatus(value, status))
                return std::nullopt;
            map[name] = status;
        }
        r.tunnelStatus = std::move(map);
    }
    return r;
}
