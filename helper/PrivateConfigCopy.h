#pragma once

#include "ConfigFileCheck.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// wg-quick runs as root whatever a configuration says (PostUp lines are shell
// commands), and it opens the file by name, more than once. So the daemon
// checks the file the client names, then hands wg-quick a copy in a folder only
// root can reach: whatever happens to the client's path after the check, the
// copy is what was checked. The copy keeps the file's name, because wg-quick
// takes the interface name from it. It is removed when this object goes.
//
// wg-quick down writes the running configuration back to the file it was
// given when the configuration says "SaveConfig = true"; that file is the copy,
// so writeBackChanges() carries such a change over to the client's file.
class PrivateConfigCopy {
public:
    static constexpr std::size_t maxBytes = ConfigFileCheck::maxBytes;

    explicit PrivateConfigCopy(std::string tempDir)
        : m_tempDir(std::move(tempDir))
    {}
    ~PrivateConfigCopy();
    PrivateConfigCopy(const PrivateConfigCopy&) = delete;
    PrivateConfigCopy& operator=(const PrivateConfigCopy&) = delete;

    // Accepts a file that passes ConfigFileCheck for peerUid; then makes
    // the copy. For any peer but root the copy must stay within
    // ConfigValues' bounds and hold no command lines (see ConfigCommands),
    // no value that wg-quick would expand and no setting that only root may
    // make (see ConfigValues). Nothing when the copy is ready, else the answer
    // that says why not (see ConfigRefusal).
    std::optional<std::string> create(const std::string& configPath, uid_t peerUid);
    const std::string& path() const { return m_path; }

    // The text with every piece of the copied file's own keys hidden (see
    // KeyMasking::hideKeyPieces); the text as it is when nothing was copied.
    std::string hideKeyPieces(const std::string& text) const;

    // When the copy's bytes differ from what was copied, writes them to the
    // client's file (see ConfigWriteBack); otherwise does nothing.
    void writeBackChanges() const;

    // Copies left behind when the daemon was stopped in the middle of a run
    // (SIGTERM ends it at once): removed at start-up. Only folders of our own
    // making and owned by us are touched, and nothing outside them.
    static void removeLeftovers(const std::string& tempDir);

private:
    // Empty when copied, else the reason.
    std::string_view copyFrom(int sourceFd, const std::string& baseName);

    std::string m_tempDir;
    std::string m_folder;
    std::string m_path;
    // What was checked and copied, for the write-back; the bytes hold the
    // private key and are wiped when this object goes.
    std::string m_sourcePath;
    uid_t m_peerUid = static_cast<uid_t>(-1);
    struct stat m_checked {};
    std::string m_original;
};
