#pragma once

#include "TunnelStatus.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The figures of a userspace tunnel, asked of the tunnel itself over its
// control socket (FOLDER/INTERFACE.sock) in the configuration protocol that
// wg uses: "get=1" and an empty line out, key=value lines up to an empty line
// back. The answer holds the tunnel's private key; nothing of it but the
// handshake times and the byte counters is kept, and the buffer is wiped.
namespace UapiStatus {

struct Limits {
    // For connect, request and the whole answer together: a hung or hostile
    // process behind the socket costs its own tunnel's figures, not the answer.
    std::chrono::milliseconds timeout = std::chrono::seconds(1);
    std::size_t maxBytes = 64 * 1024;
};

// Only a socket node that belongs to root (or to us) in a folder that belongs
// to root (or to us) and that group and others cannot write: no one else can
// have put it there.
bool isTrustedSocket(const std::string& folder, const std::string& interface);

// The figures in one answer; nothing unless it ends with "errno=0".
std::optional<TunnelStatus> figuresFrom(std::string_view answer);

// Asks the tunnels, all at the same time, each within its own limits. A
// tunnel is left out when its socket is not trusted, cannot be reached, says
// no, or does not answer within the limits.
std::map<std::string, TunnelStatus> readAll(const std::string& folder, const std::set<std::string>& interfaces,
                                            const Limits& limits = {});

}  // namespace UapiStatus
