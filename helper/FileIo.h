#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// Small, checked wrappers around the file calls the daemon needs. Every
// descriptor they open is close-on-exec.

// The contents of a regular file of at most maxBytes, or nothing.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes = 64 * 1024);
// The names in a folder in the order the system lists them ("." and ".." left
// out), or nothing when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& path);
struct FolderEntry {
    std::string name;
    ino_t inode = 0;  // as the listing gives it; 0 when it gives none
};
// The same names with their inode numbers, which the listing has anyway: no
// stat per entry.
std::optional<std::vector<FolderEntry>> listFolderEntries(const std::string& path);
// Do the two stats describe the one file (device and inode)?
bool sameFile(const struct stat& a, const struct stat& b);
// Does anything exist at path (a symlink counts, whatever it points at)?
bool entryExists(const std::string& path);
// Writes all of data, retrying short writes and interruptions. Sockets get
// MSG_NOSIGNAL, so a peer that went away cannot raise SIGPIPE.
bool writeAll(int fd, std::string_view data);
bool sendAll(int fd, std::string_view data);
void closeQuietly(int fd);
