#pragma once

#include "HelperResponse.h"
#include "HelperSettings.h"

#include <string>

// Is NAME a kernel WireGuard interface in the given /sys/class/net folder?
bool isKernelWireGuardInterface(const std::string& sysClassNetDir, const std::string& name);

// The live tunnels and their figures, read from the tunnels themselves: a
// userspace tunnel over its control socket, the kernel tunnels from one
// "wg show all dump". A tunnel whose figures cannot be had is still listed,
// with zeros. Always success.
HelperResponse collectStatus(const HelperSettings& settings);
