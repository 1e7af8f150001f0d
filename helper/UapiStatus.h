#pragma once

#include "TunnelStatus.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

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

// A socket node is trusted only when it belongs to root (or to us) and lies in
// a folder that belongs to root (or to us) and that group and others cannot
// write: no one else can have put it there.
//
// Which socket nodes were found trusted, so that a node that has not changed
// is not looked at again at every status poll. A node is known again only by
// its inode number as the folder's listing gives it, and only while the folder
// itself has not changed since (the same folder, not modified, not chmod'ed or
// chown'ed): a node can only be replaced by an entry made in the folder, which
// changes the folder's times, so a replaced node is always looked at afresh,
// even where its inode number has been given out again. Nothing is remembered
// while the folder was modified too recently for its times to tell a later
// change apart (they are coarser than the clock). Owner and type of a node
// stay as they were without a change to the folder, except by root's or our
// own hand (a chown), and a chown does not change who serves the socket.
class TrustedNodes {
public:
    // STILLFOR: how long the folder must have been unchanged before anything
    // in it is remembered; longer than the coarsest clock of file times.
    explicit TrustedNodes(std::chrono::milliseconds stillFor = std::chrono::seconds(1))
        : m_stillFor(stillFor)
    {}

    // Is the node FOLDER/INTERFACE.sock, listed with INODE (0: not known),
    // trusted? FOLDER is the one described by FOLDERSTAT, already found
    // trusted itself.
    bool trusted(const std::string& folder, const struct stat& folderStat, const std::string& interface, ino_t inode);

private:
    struct FolderState {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const FolderState& other) const;
    };

    bool stillLongEnough(const struct stat& folder) const;

    const std::chrono::milliseconds m_stillFor;
    std::mutex m_lock;
    std::string m_folder;
    FolderState m_state;
    std::map<std::string, ino_t> m_known;  // interface: inode of its trusted node
};

// The figures in one answer; nothing unless it ends with "errno=0".
std::optional<TunnelStatus> figuresFrom(std::string_view answer);

// Asks the tunnels, all at the same time, each within its own limits. A
// tunnel is left out when its socket is not trusted, cannot be reached, says
// no, or does not answer within the limits.
std::map<std::string, TunnelStatus> readAll(const std::string& folder, const std::set<std::string>& interfaces,
                                            const Limits& limits = {});
// The same, for the interfaces with their nodes' inodes from the folder's
// listing; NODES knows which nodes were found trusted before.
std::map<std::string, TunnelStatus> readAll(const std::string& folder, const std::map<std::string, ino_t>& interfaces,
                                            TrustedNodes& nodes, const Limits& limits = {});

}  // namespace UapiStatus
