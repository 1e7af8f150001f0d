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

std::optional<std::vector<FolderEntry>> listFolderEntries(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());  // glibc opens it close-on-exec
    if (!dir)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back({name, entry->d_ino});
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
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
    while (!data.empty()) {
        const ssize_t n = write(data);
        if (n < 0 && errno == EINTR)
            continue;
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
    return writeLoop(data,
                     [fd](std::string_view rest) { return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}
