#include "ConfigFileCheck.h"

#include "ConfigRefusal.h"
#include "FileIo.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the peer's own files: a root-owned file is root's business, and wg-quick
// echoes lines it does not understand, so another user's file (a Wi-Fi
// passphrase, a service's secret) would come back in the answer.
std::string_view ownerAndModeRefusal(const struct stat& st, uid_t peerUid)
{
    if (st.st_uid != peerUid)
        return ConfigRefusal::otherOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return ConfigRefusal::writableByOthers;
    return {};
}

// Why a path could not be looked at or opened. The path is looked at with
// the peer's rights (PeerFileRights): a folder on it that the peer may not
// enter is answered as a path that leads nowhere, so that the answer tells
// nothing of what is behind it. A file the peer has seen but may not open is
// one it cannot read.
std::string_view errnoRefusal(int error, bool lookingAt)
{
    switch (error) {
    case EACCES:
        return lookingAt ? ConfigRefusal::missing : ConfigRefusal::unreadable;
    case ENOENT:
    case ENOTDIR:
        return ConfigRefusal::missing;
    case ELOOP:
        return ConfigRefusal::symbolicLink;
    default:
        return ConfigRefusal::unreadable;
    }
}

std::string_view checkOpened(int fd, const struct stat& before, uid_t peerUid)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ConfigRefusal::unreadable;
    if (!sameFile(before, st))
        return ConfigRefusal::changedWhileChecked;
    if (!S_ISREG(st.st_mode))
        return ConfigRefusal::notRegularFile;
    if (const std::string_view refusal = ownerAndModeRefusal(st, peerUid); !refusal.empty())
        return refusal;
    if (static_cast<std::size_t>(st.st_size) > ConfigFileCheck::maxBytes)
        return ConfigRefusal::tooLarge;
    return {};
}

}  // namespace

int ConfigFileCheck::openChecked(const std::string& configPath, uid_t peerUid, int accessMode,
                                 std::string_view* refusal)
{
    std::string_view ignored;
    std::string_view& why = refusal ? *refusal : ignored;
    if (configPath.empty() || configPath.front() != '/') {
        why = ConfigRefusal::notAbsolute;
        return -1;
    }
    // No file has such a name; the system would read the path only up to the NUL.
    if (configPath.find('\0') != std::string::npos) {
        why = ConfigRefusal::missing;
        return -1;
    }
    // lstat first, so that no device or FIFO is ever opened as root.
    struct stat before {};
    if (::lstat(configPath.c_str(), &before) != 0) {
        why = errnoRefusal(errno, true);
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        why = S_ISLNK(before.st_mode) ? ConfigRefusal::symbolicLink : ConfigRefusal::notRegularFile;
        return -1;
    }
    // Another's file is not opened at all; the open file is judged again below.
    if (const std::string_view refusal = ownerAndModeRefusal(before, peerUid); !refusal.empty()) {
        why = refusal;
        return -1;
    }
    const int fd = ::open(configPath.c_str(), accessMode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errnoRefusal(errno, false);
        return -1;
    }
    // From here on only the open file counts, whatever the path now names.
    why = checkOpened(fd, before, peerUid);
    if (!why.empty()) {
        closeQuietly(fd);
        return -1;
    }
    return fd;
}
