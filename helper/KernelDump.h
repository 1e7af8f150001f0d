#pragma once

#include "TunnelStatus.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>

// The figures of kernel tunnels, all from one "wg show all dump": one process
// per status answer however many tunnels there are.
namespace KernelDump {

// The peer lines of the named interfaces in a dump (interface, public key,
// preshared key, endpoint, allowed IPs, latest handshake, received, sent,
// keepalive, TAB-separated), summed per interface. Interface lines (which
// carry the private key) and every other value are passed over.
std::map<std::string, TunnelStatus> figuresFrom(std::string_view dump, const std::set<std::string>& interfaces);

// Runs wg once, killed after `timeout`; an interface without figures (wg
// missing, failed or too slow, no peers) is not in the map.
std::map<std::string, TunnelStatus> read(const std::string& wgPath, const std::set<std::string>& interfaces,
                                         std::chrono::milliseconds timeout);

}  // namespace KernelDump
