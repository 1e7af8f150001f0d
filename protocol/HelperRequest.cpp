/*
 * Turns one helper request into a line of compact JSON and back. The command travels as its raw
 * text, mapped by position in a single table both ways, and the two optional texts are written
 * only when set. Decoding uses the depth-limited parser and refuses the whole request on an
 * unknown command or a wrongly typed member.
 */
#include "HelperRequest.h"

#include "JsonDepth.h"
#include "JsonRead.h"

#include <array>
#include <nlohmann/json.hpp>

namespace {
// The order must follow Command's enumerators, since rawValue and commandFromRaw both convert by
// position: up is index 0 and teardown is index 3.
constexpr std::array<std::string_view, 4> rawValues = {"up", "down", "status", "teardown"};
}

std::string_view HelperRequest::rawValue(Command command)
{
    return rawValues[static_cast<std::size_t>(command)];
}

std::optional<HelperRequest::Command> HelperRequest::commandFromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == raw)
            return static_cast<Command>(i);
    }
    return std::nullopt;
}

std::optional<std::string> HelperRequest::encode() const
{
    // Ordered JSON keeps insertion order, so command is always written first, as in
    // {"command":"down","interfaceName":"wg0"}.
    nlohmann::ordered_json j;
    j["command"] = std::string(rawValue(command));
    if (configPath)
        j["configPath"] = *configPath;
    if (interfaceName)
        j["interfaceName"] = *interfaceName;
    try {
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

std::optional<HelperRequest> HelperRequest::decode(std::string_view json)
{
    const auto j = JsonDepth::parse(json);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto cmd = j.find("command");
    if (cmd == j.end() || !cmd->is_string())
        return std::nullopt;
    const auto command = commandFromRaw(cmd->get_ref<const std::string&>());
    if (!command)
        return std::nullopt;
    HelperRequest request;
    request.command = *command;
    if (!JsonRead::optionalString(j, "configPath", request.configPath))
        return std::nullopt;
    if (!JsonRead::optionalString(j, "interfaceName", request.interfaceName))
        return std::nullopt;
    return request;
}
