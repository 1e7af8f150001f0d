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
// spelling ("PostUp"), or nothing. Lines are read the way wg-quick reads
// them: bash drops NUL bytes and ends a line at a line feed only; the text
// before the first "#" counts, its key is what comes before the first "=" (the
// whole of it when there is none), trimmed of blanks and compared without
// regard to case. Every section counts, not only [Interface].
std::optional<std::string> firstCommandKey(std::string_view configuration);

}  // namespace ConfigCommands
