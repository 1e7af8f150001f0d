#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the tools a tunnel needs may live, in the order they are looked for.
// The helper runs them from the first root-owned one; the setup assistant
// counts a tool as installed by the same places, so that what it calls
// present is what the helper will find.
namespace ToolPlaces {

// The folders of wg-quick, wg and wireguard-go.
std::vector<std::string> toolFolders();
// program in each of toolFolders(), in their order.
std::vector<std::string> inToolFolders(std::string_view program);
std::vector<std::string> bashCandidates();
std::vector<std::string> ipCandidates();

}  // namespace ToolPlaces
