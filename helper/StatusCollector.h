#pragma once

#include "HelperResponse.h"
#include "HelperSettings.h"

#include <cstdint>
#include <string>
#include <string_view>

// The trimmed standard output of "wg show INTERFACE FIELD"; empty when wg
// cannot be started.
std::string wgShow(const std::string& wgPath, const std::string& interface, const std::string& field);

// The newest handshake time in the output of "wg show IF latest-handshakes".
std::int64_t latestHandshakeFrom(std::string_view output);
// Bytes received and sent, summed over the peers of "wg show IF transfer".
struct TransferTotals {
    std::int64_t rxBytes = 0;
    std::int64_t txBytes = 0;
};
TransferTotals transferFrom(std::string_view output);

// Is NAME a kernel WireGuard interface in the given /sys/class/net folder?
bool isKernelWireGuardInterface(const std::string& sysClassNetDir, const std::string& name);

// The live tunnels and their counters. Always success.
HelperResponse collectStatus(const HelperSettings& settings);
