/*
 * Writes wg-quick's saved configuration back to the client's file. write takes on the peer's file
 * rights, and writeBack then reopens the path through ConfigFileCheck for reading and writing. It
 * goes on only if the file is still the inode that was read, still has its size, modification time
 * and bytes, and is writable by its owner. replace then tries a new file beside the old one,
 * renamed over it; writeInPlace is used only when replace answers notHere. Every reason for not
 * writing ends in the log.
 */
#include "ConfigWriteBack.h"

#include "ConfigFileCheck.h"
#include "FileDescriptor.h"
#include "FileIo.h"
#include "Log.h"
#include "PeerFileRights.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Size and modification time to the nanosecond; a change that keeps both is not seen here, which
// is why holds also compares the bytes.
bool sameStamp(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool holds(int fd, std::string_view bytes)
{
    // One byte more than expected is read, so a file that has grown is caught: for a 10-byte
    // original and an 11-byte file, got is 11 and the answer is false.
    std::string contents(bytes.size() + 1, '\0');
    std::size_t got = 0;
    while (got < contents.size()) {
        const ssize_t n = ::pread(fd, contents.data() + got, contents.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const bool same = got == bytes.size() && std::string_view(contents.data(), got) == bytes;
    ::explicit_bzero(contents.data(), contents.size());
    return same;
}

std::string errorText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string tempName(const std::string& base)
{
    // The letters count 62 (sizeof minus the NUL), so each random byte is taken modulo 62; for
    // base "wg0.conf" the name is ".wg0.conf.pellvesk-" and eight letters.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[8] = {};
    // A short or failed getrandom gives an empty name, which replace treats as notHere.
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        return std::string();
    std::string name = "." + base + ".pellvesk-";
    for (const unsigned char r : random)
        name += letters[r % (sizeof letters - 1)];
    return name;
}

// The folder by a descriptor of its own, when the peer owns it and may create
// files in it (and nobody else may); -1 otherwise.
int openPeersFolder(const std::string& folder, uid_t peerUid)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == peerUid && (st.st_mode & S_IWUSR) && (st.st_mode & S_IXUSR)
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return fd;
    closeQuietly(fd);
    return -1;
}

bool writeNewFile(int folderFd, const std::string& name, const struct stat& like, std::string_view bytes)
{
    // O_EXCL makes an existing entry of that name fail the open instead of being reused or
    // followed.
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The new file takes the old one's owner, group and permission bits; on any failure it is
    // unlinked again.
    const bool ok = ::fchown(fd, like.st_uid, like.st_gid) == 0 && ::fchmod(fd, like.st_mode & 0777) == 0
                    && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (ok && closed)
        return true;
    ::unlinkat(folderFd, name.c_str(), 0);
    return false;
}

// notHere lets writeBack fall back to writing in place; refused stops with the reason in why.
enum class Outcome { done, notHere, refused };

// The new bytes in a new file beside the old one, renamed over it.
Outcome replace(const std::string& path, uid_t peerUid, int fileFd, const struct stat& file, std::string_view saved,
                std::string& why)
{
    // openChecked required a leading '/', so rfind always finds one: "/etc/wg0.conf" gives folder
    // "/etc" and base "wg0.conf", while "/wg0.conf" gives folder "/".
    const auto slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = path.substr(slash + 1);
    const FileDescriptor folderFd(openPeersFolder(folder, peerUid));
    if (folderFd.fd() < 0)
        return Outcome::notHere;
    // The folder must be the one the checked file is in.
    struct stat entry {};
    if (::fstatat(folderFd.fd(), base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(entry, file)) {
        why = "it is no longer the file that was read";
        return Outcome::refused;
    }
    const std::string temp = tempName(base);
    if (temp.empty() || !writeNewFile(folderFd.fd(), temp, file, saved))
        return Outcome::notHere;
    // Checked again just before the rename: the name must still lead to the read inode, and the
    // open file's size and time must be unchanged.
    struct stat still {};
    if (::fstatat(folderFd.fd(), base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(entry, file)
        || ::fstat(fileFd, &still) != 0 || !sameStamp(still, file)) {
        ::unlinkat(folderFd.fd(), temp.c_str(), 0);
        why = "it changed while the new file was written";
        return Outcome::refused;
    }
    if (::renameat(folderFd.fd(), temp.c_str(), folderFd.fd(), base.c_str()) != 0) {
        ::unlinkat(folderFd.fd(), temp.c_str(), 0);
        return Outcome::notHere;
    }
    return Outcome::done;
}

// The new bytes over the old ones, then cut to their length: the file is never
// empty on the way.
std::string writeInPlace(int fd, std::string_view saved)
{
    std::size_t done = 0;
    // pwrite at explicit offsets from 0, looping over partial writes and retrying on EINTR.
    while (done < saved.size()) {
        const ssize_t n = ::pwrite(fd, saved.data() + done, saved.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errorText("writing it failed");
        done += static_cast<std::size_t>(n);
    }
    // Cut only after everything is written: 200 new bytes over 300 old ones drop the last 100 only
    // then.
    if (::ftruncate(fd, static_cast<off_t>(saved.size())) != 0)
        return errorText("cutting it to length failed");
    if (::fsync(fd) != 0)
        return errorText("syncing it failed");
    return std::string();
}

// Empty when written; else why not.
std::string writeBack(const std::string& path, uid_t peerUid, const struct stat& checked, std::string_view original,
                      std::string_view saved)
{
    const FileDescriptor config(ConfigFileCheck::openChecked(path, peerUid, O_RDWR));
    if (config.fd() < 0)
        return "it no longer passes the checks (a link, a file of another owner, or writable by others)";
    struct stat file {};
    if (::fstat(config.fd(), &file) != 0)
        return errorText("fstat failed");
    if (!sameFile(file, checked))
        return "it is no longer the file that was read";
    // The peer's own write bit counts, since the new file or the in-place write follows the
    // owner's mode.
    if ((file.st_mode & S_IWUSR) == 0)
        return "its owner may not write it";
    if (!sameStamp(file, checked) || !holds(config.fd(), original))
        return "it changed since it was read";
    std::string why;
    switch (replace(path, peerUid, config.fd(), file, saved, why)) {
    case Outcome::done:
        return std::string();
    case Outcome::refused:
        return why;
    case Outcome::notHere:
        break;
    }
    // The same checked descriptor is written, whatever the path now names.
    return writeInPlace(config.fd(), saved);
}

}  // namespace

void ConfigWriteBack::write(const std::string& path, uid_t peerUid, const struct stat& checked,
                            std::string_view original, std::string_view saved)
{
    // With the peer's own rights: a folder or file the peer may not write
    // stays as it is, whatever the path has come to name.
    const PeerFileRights rights(peerUid);
    // Without the peer's rights nothing is touched, and the reason is logged.
    const std::string why = rights.held() ? writeBack(path, peerUid, checked, original, saved)
                                          : std::string("the account's rights could not be taken on");
    if (!why.empty())
        Log::line("Running configuration not written back to " + path + ": " + why);
}
