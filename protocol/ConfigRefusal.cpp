#include "ConfigRefusal.h"

std::string ConfigRefusal::answer(std::string_view reason)
{
    std::string text(lead);
    text += ": ";
    text += reason;
    return text;
}

std::string ConfigRefusal::commandsAnswer(std::string_view key)
{
    std::string reason(runsCommands);
    reason += " (";
    reason += key;
    reason += ")";
    return answer(reason);
}
