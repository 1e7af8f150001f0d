#pragma once

#include <optional>
#include <string>
#include <string_view>

// wg-quick splits the values of Address and DNS at commas and blanks the
// shell's way, unquoted, as root: a "*", "?", "[" or "!(" in them is a file
// name pattern, and the names it finds in folders only root may read come
// back in wg-quick's complaints or go into resolv.conf. The helper takes no
// such value from anybody but root, and the application never writes or
// imports one; both ask this one rule.
namespace ConfigValues {

// The first of Address and DNS, in that spelling, whose value holds anything
// else than what addresses and name servers are written with: for Address
// hexadecimal digits, ".", ":", "/", "," and blanks; for DNS ASCII letters,
// digits, ".", "-", "_", ":", "," and blanks. Lines, keys and values are read
// the way wg-quick reads them (see WgQuickLines); nothing when every value
// passes.
std::optional<std::string> firstExpandingKey(std::string_view configuration);

}  // namespace ConfigValues
