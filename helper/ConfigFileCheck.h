#pragma once

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>

// The checks a client's configuration file must pass before the daemon reads
// it (for the checked copy) or writes it (the write-back after SaveConfig):
// an absolute path of a regular file, the last component no symlink, owned by
// the peer and writable by nobody else, not larger than maxBytes. Judged on
// the open file, whatever the path names afterwards. Callers look with the
// peer's own rights (PeerFileRights), so that the path leads only where the
// peer itself could go.
namespace ConfigFileCheck {

// Larger than any WireGuard configuration; the copy lands on root's /tmp.
inline constexpr std::size_t maxBytes = 1024 * 1024;

// The file opened (O_RDONLY or O_RDWR, close-on-exec) when it passes the
// checks; -1 when not, with the reason in *refusal when asked for (see
// ConfigRefusal).
int openChecked(const std::string& configPath, uid_t peerUid, int accessMode = O_RDONLY,
                std::string_view* refusal = nullptr);

}  // namespace ConfigFileCheck
