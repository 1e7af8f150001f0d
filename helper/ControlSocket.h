#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// The control socket NAME.sock of a userspace tunnel, as the runtime folder
// holds it. wireguard-go removes its socket when it ends, but not when it is
// killed (SIGKILL, the OOM killer): then the node stays with nobody behind it.
namespace ControlSocket {

// What tells one node from another that took its place: an inode number is
// given out again once its node is gone, so its change time goes with it
// (a new node is made at least one tick of the file clock later).
struct NodeId {
    ino_t inode = 0;  // 0: nothing there
    std::int64_t changedNs = 0;
    bool operator==(const NodeId&) const = default;
};
NodeId idOf(const std::string& path);

// A socket node that nobody serves any more. A socket that is served, one
// whose server is too busy to take a connection at once, and whatever is no
// socket at all are not dead.
bool isDead(const std::string& path);
// A socket node that someone serves (or seems to: one too busy to take a
// connection at once). Nothing else is served, neither a dead socket nor what
// is no socket.
bool isServed(const std::string& path);

}  // namespace ControlSocket
