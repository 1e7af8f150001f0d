#pragma once

#include <optional>
#include <string>
#include <string_view>

// wg-quick names a tunnel's interface after its configuration file and
// refuses a file whose name breaks its rule. The helper asks this rule before
// it runs wg-quick, the application before it imports a file, so that a file
// the import takes is one wg-quick will take.

// A name wg-quick gives an interface: 1 to 15 of A-Z, a-z, 0-9 and "_=+.-".
bool isWgQuickInterfaceName(std::string_view name);
// The interface wg-quick makes for a configuration path: the file's name
// before ".conf", when it is such a name; otherwise wg-quick refuses the file
// and makes nothing.
std::optional<std::string> wgQuickInterfaceName(std::string_view configPath);
