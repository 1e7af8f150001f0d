#include "PrivateConfigCopy.h"

#include "ConfigWriteBack.h"
#include "FileIo.h"
#include "Log.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the peer's own files: a root-owned file is root's business, and wg-quick
// echoes lines it does not understand, so another user's file (a Wi-Fi
// passphrase, a service's secret) would come back in the answer.
bool ownerAndModeAllowed(const struct stat& st, uid_t peerUid)
{
    return st.st_uid == peerUid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool readAllBytes(int from, std::string& into)
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            ::explicit_bzero(buffer, sizeof buffer);
            return true;
        }
        into.append(buffer, static_cast<std::size_t>(n));
        if (into.size() > PrivateConfigCopy::maxBytes)
            break;  // grew after the check
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return false;
}

}  // namespace

int PrivateConfigCopy::openChecked(const std::string& configPath, uid_t peerUid, int accessMode)
{
    if (configPath.empty() || configPath.front() != '/' || configPath.find('\0') != std::string::npos)
        return -1;
    // lstat first, so that no device or FIFO is ever opened as root.
    struct stat before {};
    if (::lstat(configPath.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return -1;
    const int fd = ::open(configPath.c_str(), accessMode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // From here on only the open file counts, whatever the path now names.
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sameFile(before, st)
                    && ownerAndModeAllowed(st, peerUid) && static_cast<std::size_t>(st.st_size) <= maxBytes;
    if (!ok) {
        closeQuietly(fd);
        return -1;
    }
    return fd;
}

bool PrivateConfigCopy::create(const std::string& configPath, uid_t peerUid)
{
    const int source = openChecked(configPath, peerUid);
    if (source < 0)
        return false;
    const std::string baseName = configPath.substr(configPath.rfind('/') + 1);
    const bool checked = ::fstat(source, &m_checked) == 0;
    const bool copied = checked && copyFrom(source, baseName);
    closeQuietly(source);
    if (copied) {
        m_sourcePath = configPath;
        m_peerUid = peerUid;
    }
    return copied;
}

bool PrivateConfigCopy::copyFrom(int sourceFd, const std::string& baseName)
{
    std::string folder = m_tempDir + "/pellvesk-XXXXXX";
    if (!::mkdtemp(folder.data()))  // mode 0700, a fresh name
        return false;
    m_folder = folder;
    const std::string path = folder + "/" + baseName;
    const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0)
        return false;
    m_path = path;
    // Room for all of it at once: a grown string would leave copies of the key behind.
    m_original.reserve(static_cast<std::size_t>(m_checked.st_size) + 8192 + 1);
    const bool copied = readAllBytes(sourceFd, m_original) && writeAll(target, m_original);
    const bool closed = ::close(target) == 0;
    return copied && closed;
}

void PrivateConfigCopy::writeBackChanges() const
{
    if (m_sourcePath.empty())
        return;
    auto now = readSmallFile(m_path, maxBytes);
    if (!now) {
        // wg-quick moves its saved file into place, so this is no half-written copy.
        Log::line("Running configuration not written back to " + m_sourcePath + ": the saved copy cannot be read");
        return;
    }
    if (*now != m_original)
        ConfigWriteBack::write(m_sourcePath, m_peerUid, m_checked, m_original, *now);
    ::explicit_bzero(now->data(), now->size());
}

PrivateConfigCopy::~PrivateConfigCopy()
{
    ::explicit_bzero(m_original.data(), m_original.size());
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    if (!m_folder.empty())
        ::rmdir(m_folder.c_str());
}

namespace {

bool isCopyFolderName(const char* name)
{
    const std::string n(name);
    const std::string prefix = "pellvesk-";
    return n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0;
}

void emptyAndRemove(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        closeQuietly(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd);  // takes the descriptor
    if (!dir) {
        closeQuietly(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

void PrivateConfigCopy::removeLeftovers(const std::string& tempDir)
{
    DIR* dir = ::opendir(tempDir.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (isCopyFolderName(entry->d_name))
            emptyAndRemove(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
}
