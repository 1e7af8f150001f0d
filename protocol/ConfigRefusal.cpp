/*
 * Builds the helper's refusal texts. Each is the lead, ": " and a reason, with withKey adding the
 * key in parentheses first; valueAnswer("DNS") gives "Config file not allowed: a value wg-quick
 * would expand (DNS)".
 */
#include "ConfigRefusal.h"

std::string ConfigRefusal::answer(std::string_view reason)
{
    std::string text(lead);
    text += ": ";
    text += reason;
    return text;
}

namespace {

std::string withKey(std::string_view reason, std::string_view key)
{
    std::string text(reason);
    text += " (";
    text += key;
    text += ")";
    return ConfigRefusal::answer(text);
}

}  // namespace

std::string ConfigRefusal::commandsAnswer(std::string_view key)
{
    return withKey(runsCommands, key);
}

std::string ConfigRefusal::valueAnswer(std::string_view key)
{
    return withKey(expandsValue, key);
}

std::string ConfigRefusal::rootOnlyAnswer(std::string_view key)
{
    return withKey(rootOnlySetting, key);
}
