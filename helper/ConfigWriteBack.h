#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Carries the configuration that wg-quick saved on "down" (SaveConfig = true)
// back to the client's file. The file is opened with the same checks as when
// it was read (no link followed, owned by the peer, writable by nobody else),
// must still be the inode that was read, with the bytes that were read, and
// writable by its owner. Where the peer owns the folder and may write it, the
// new bytes go into a new file of the same owner and mode that replaces the old
// one at once; elsewhere the file is written in place. When anything fails, the
// file is left alone as far as it still can be, and the log says why.
namespace ConfigWriteBack {

void write(const std::string& path, uid_t peerUid, const struct stat& checked, std::string_view original,
           std::string_view saved);

}  // namespace ConfigWriteBack
