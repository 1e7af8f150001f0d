#pragma once

#include <optional>
#include <string>
#include <string_view>

// wg-quick runs the values of PreUp, PostUp, PreDown and PostDown through
// bash, as root. The helper takes such lines from nobody but root, and the
// application never imports them; both ask this one rule, so that what the
// import lets in is what the helper will take.
namespace ConfigCommands {

// The first of the four keys in a configuration's bytes, in its usual
// spelling ("PostUp"), or nothing; lines and keys read the way wg-quick reads
// them (see WgQuickLines).
std::optional<std::string> firstCommandKey(std::string_view configuration);

}  // namespace ConfigCommands
