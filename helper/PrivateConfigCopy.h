#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// wg-quick runs as root whatever a configuration says (PostUp lines are shell
// commands), and it opens the file by name, more than once. So the daemon
// checks the file the client names, then hands wg-quick a copy in a folder only
// root can reach: whatever happens to the client's path after the check, the
// copy is what was checked. The copy keeps the file's name, because wg-quick
// takes the interface name from it. It is removed when this object goes.
class PrivateConfigCopy {
public:
    // Larger than any WireGuard configuration; the copy lands on root's /tmp.
    static constexpr std::size_t maxBytes = 1024 * 1024;

    explicit PrivateConfigCopy(std::string tempDir) : m_tempDir(std::move(tempDir)) {}
    ~PrivateConfigCopy();
    PrivateConfigCopy(const PrivateConfigCopy&) = delete;
    PrivateConfigCopy& operator=(const PrivateConfigCopy&) = delete;

    // Accepts an absolute path of a regular file (the last component not a
    // symlink) owned by peerUid and writable by nobody else; then makes
    // the copy. False when the file is not allowed or the copy failed.
    bool create(const std::string& configPath, uid_t peerUid);
    const std::string& path() const { return m_path; }

    // Copies left behind when the daemon was stopped in the middle of a run
    // (SIGTERM ends it at once): removed at start-up. Only folders of our own
    // making and owned by us are touched, and nothing outside them.
    static void removeLeftovers(const std::string& tempDir);

    // The checks alone, on an open descriptor; -1 when not allowed.
    static int openChecked(const std::string& configPath, uid_t peerUid);

private:
    bool copyFrom(int sourceFd, const std::string& baseName);

    std::string m_tempDir;
    std::string m_folder;
    std::string m_path;
};
