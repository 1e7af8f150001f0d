/*
 * Checks wg-quick's interface name rule, and derives the name from a configuration path by
 * stripping the folder and a trailing ".conf".
 */
#include "InterfaceName.h"

bool isWgQuickInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > 15)
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                        || c == '=' || c == '+' || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string> wgQuickInterfaceName(std::string_view configPath)
{
    constexpr std::string_view suffix = ".conf";
    // Only the last path part counts. "/etc/wireguard/wg0.conf" gives "wg0", while a file named
    // just ".conf" leaves an empty name and is refused.
    const auto slash = configPath.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? configPath : configPath.substr(slash + 1);
    if (file.size() < suffix.size() || file.substr(file.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view name = file.substr(0, file.size() - suffix.size());
    if (!isWgQuickInterfaceName(name))
        return std::nullopt;
    return std::string(name);
}
