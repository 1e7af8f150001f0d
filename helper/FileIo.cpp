/*
 * Wraps open, read, getdents64, write and send, retrying on EINTR and turning every failure into
 * an empty optional or false. listFolder is built on listFolderEntries. writeAll and sendAll share
 * one loop that differs only in the call it makes. Every path closes its descriptor through
 * closeQuietly.
 */
#include "FileIo.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes)
{
    // O_NONBLOCK: a FIFO in place of the file must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // The type is checked on the open descriptor, so the node that is checked is the one that is
    // read. Directories, devices and FIFOs are refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeQuietly(fd);
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The limit is checked before appending, so the string never passes maxBytes. With
        // maxBytes 10, reads of 8 and then 3 bytes fail at the second read. A file of exactly
        // maxBytes is accepted.
        if (n < 0 || contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            closeQuietly(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    closeQuietly(fd);
    return contents;
}

// getdents64 on a descriptor of our own rather than opendir, which also
// fstat's the folder to size a buffer we can size ourselves.
std::optional<std::vector<FolderEntry>> listFolderEntries(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    // Records are read in place by casting into the buffer, so it needs dirent64's alignment.
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            closeQuietly(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Records vary in length, and each one's d_reclen is the step to the next record in this
        // batch.
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                entries.push_back({std::string(name), entry->d_ino});
            at += entry->d_reclen;
        }
    }
    closeQuietly(fd);
    return entries;
}

std::optional<std::vector<std::string>> listFolder(const std::string& path)
{
    const auto entries = listFolderEntries(path);
    if (!entries)
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (const auto& entry : *entries)
        names.push_back(entry.name);
    return names;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool entryExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

template <typename Write>
bool writeLoop(std::string_view data, Write write)
{
    // Empty data returns true without calling write at all.
    while (!data.empty()) {
        const ssize_t n = write(data);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes with data left is taken as failure, since retrying it could loop
        // for ever.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool writeAll(int fd, std::string_view data)
{
    return writeLoop(data, [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

bool sendAll(int fd, std::string_view data)
{
    return writeLoop(data, [fd](std::string_view rest) { return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

void closeQuietly(int fd)
{
    // Negative descriptors are passed over, so a failed open's -1 can be handed in as it is.
    if (fd >= 0)
        ::close(fd);
}
