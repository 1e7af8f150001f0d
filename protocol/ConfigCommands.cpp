/*
 * Walks a configuration's lines as WgQuickLines splits them and returns the first command key any
 * line's key matches, in the table's spelling rather than the line's.
 */
#include "ConfigCommands.h"

#include "WgQuickLines.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 4> commandKeys = {"PreUp", "PostUp", "PreDown", "PostDown"};

}  // namespace

std::optional<std::string> ConfigCommands::firstCommandKey(std::string_view configuration)
{
    for (const WgQuickLines::Line& line : WgQuickLines::split(configuration)) {
        for (const std::string_view k : commandKeys) {
            if (WgQuickLines::keyIs(line.key, k))
                return std::string(k);
        }
    }
    return std::nullopt;
}
