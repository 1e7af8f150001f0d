#pragma once

#include "HelperSettings.h"

#include <string>
#include <string_view>
#include <sys/types.h>

// Who is on the other end of a connection, as the kernel tells it.
struct Peer {
    uid_t uid = static_cast<uid_t>(-1);
    bool allowed = false;
};

// Root, the daemon's own user and the one user named with --allow-uid.
bool isPeerAllowed(const HelperSettings& settings, uid_t uid);
// The peer of a connected Unix socket; a peer that cannot be asked is not allowed.
Peer peerOf(const HelperSettings& settings, int fd);

// One request line in, one response line (without its line feed) out. Empty
// only when the answer could not be encoded.
std::string handleRequest(const HelperSettings& settings, std::string_view request, const Peer& peer);
