/*
 * Fills the daemon's settings with its installed locations, and parses the --allow-uid arguments
 * of its command line. production looks up bash, wg-quick and ip among their candidate places,
 * falling back to a bare name or fixed path when none is found. It keeps wg's candidates for
 * lookup at each request.
 */
#include "HelperSettings.h"

#include "Framing.h"
#include "ToolLookup.h"
#include "ToolPlaces.h"

#include <charconv>
#include <limits>

HelperSettings HelperSettings::production()
{
    HelperSettings s;
    s.socketPath = Framing::socketPath;
    s.bashPath = findExecutable(ToolPlaces::bashCandidates(), "bash");
    s.wgQuickPath = findExecutable(ToolPlaces::inToolFolders("wg-quick"), "wg-quick");
    // Derived from the path actually found, so a bare fallback name gives an empty folder.
    s.wgQuickDir = directoryOf(s.wgQuickPath);
    s.wgCandidates = ToolPlaces::inToolFolders("wg");
    s.wgFallback = "wg";
    s.ipPath = findExecutable(ToolPlaces::ipCandidates(), "/sbin/ip");
    s.runtimeDir = "/var/run/wireguard";
    s.sysClassNetDir = "/sys/class/net";
    s.tempDir = "/tmp";
    s.stateDir = "/run/pellvesk";
    return s;
}

std::optional<uid_t> parseAllowUidArgument(const std::string& argument)
{
    const std::string prefix = "--allow-uid=";
    if (argument.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const char* first = argument.data() + prefix.size();
    const char* last = argument.data() + argument.size();
    // The value must start with a digit, so an empty value or a sign is refused before parsing.
    if (first == last || *first < '0' || *first > '9')
        return std::nullopt;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // end != last refuses trailing text such as "--allow-uid=12x". A number too big for unsigned
    // long long comes back as an error code.
    if (ec != std::errc() || end != last)
        return std::nullopt;
    // (uid_t)-1 means "no user" to the kernel; it must never be allowed.
    if (value >= std::numeric_limits<uid_t>::max())
        return std::nullopt;
    return static_cast<uid_t>(value);
}

std::optional<std::vector<uid_t>> parseAllowUidArguments(const std::vector<std::string>& arguments)
{
    std::vector<uid_t> uids;
    for (const std::string& argument : arguments) {
        const std::optional<uid_t> uid = parseAllowUidArgument(argument);
        // One bad argument rejects the whole command line. An empty command line gives an empty
        // list, not nothing.
        if (!uid)
            return std::nullopt;
        uids.push_back(*uid);
    }
    return uids;
}
