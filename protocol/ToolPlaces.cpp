/*
 * Fixed lists of absolute paths where the tools are looked for, in search order. Nothing here
 * checks that any of them exists.
 */
#include "ToolPlaces.h"

std::vector<std::string> ToolPlaces::toolFolders()
{
    // Debian's own packages first, then where Homebrew and MacPorts put them.
    return {"/usr/bin", "/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin"};
}

std::vector<std::string> ToolPlaces::inToolFolders(std::string_view program)
{
    std::vector<std::string> paths;
    // Joins each folder with program, so "wg" gives "/usr/bin/wg" first and "/opt/local/bin/wg"
    // last.
    for (const std::string& folder : toolFolders())
        paths.push_back(folder + "/" + std::string(program));
    return paths;
}

std::vector<std::string> ToolPlaces::bashCandidates()
{
    return {"/usr/bin/bash", "/opt/homebrew/bin/bash", "/usr/local/bin/bash", "/opt/local/bin/bash", "/bin/bash"};
}

std::vector<std::string> ToolPlaces::ipCandidates()
{
    return {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
}
