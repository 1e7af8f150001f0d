#pragma once

#include "HelperRequest.h"
#include "HelperResponse.h"
#include "HelperSettings.h"
#include "TunnelOwners.h"

#include <optional>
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
// Root and the daemon's own user: they see and switch every tunnel; any
// other served user only those recorded for it (TunnelOwners).
bool isPrivilegedPeer(uid_t uid);
// The peer of a connected Unix socket; a peer that cannot be asked is not allowed.
Peer peerOf(const HelperSettings& settings, int fd);

// One complete request line, taken once: the peer's right is looked at and,
// only for a peer that is served, the line decoded.
struct Request {
    std::optional<HelperRequest> decoded;  // a served peer's line that decodes
    HelperResponse refusal;                // the whole answer when decoded is absent
    uid_t peerUid = static_cast<uid_t>(-1);

    // Status has threads of its own (ConnectionLoop); everything else goes to handleRequest.
    bool asksForStatus() const { return decoded && decoded->command == HelperRequest::Command::status; }
};
Request takeRequest(std::string_view line, const Peer& peer);

// The response line (without its line feed) to a request that does not ask
// for status. Empty only when the answer could not be encoded.
std::string handleRequest(const HelperSettings& settings, TunnelOwners& owners, const Request& request);

// The status answer for one peer, from the whole one and the owners of that
// moment: everything for a privileged peer, else only the peer's own tunnels.
HelperResponse statusFor(const HelperResponse& whole, const std::map<std::string, uid_t>& owners, uid_t peerUid);
