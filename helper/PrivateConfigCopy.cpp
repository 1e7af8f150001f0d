#include "PrivateConfigCopy.h"

#include "ConfigCommands.h"
#include "ConfigFileCheck.h"
#include "ConfigRefusal.h"
#include "ConfigValues.h"
#include "ConfigWriteBack.h"
#include "FileIo.h"
#include "InterfaceName.h"
#include "KeyMasking.h"
#include "Log.h"
#include "PeerFileRights.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty when the whole file was read, else why not.
std::string_view readAllBytes(int from, std::string& into)
{
    char buffer[8192];
    std::string_view refusal = ConfigRefusal::unreadable;
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            refusal = {};
            break;
        }
        into.append(buffer, static_cast<std::size_t>(n));
        if (into.size() > PrivateConfigCopy::maxBytes) {
            refusal = ConfigRefusal::tooLarge;  // grew after the check
            break;
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return refusal;
}

}  // namespace

std::optional<std::string> PrivateConfigCopy::create(const std::string& configPath, uid_t peerUid)
{
    std::string_view refusal;
    int source = -1;
    {
        // Only what the peer could open itself; the rest of the copy is root's work.
        const PeerFileRights rights(peerUid);
        source = rights.held() ? ConfigFileCheck::openChecked(configPath, peerUid, O_RDONLY, &refusal) : -1;
        if (!rights.held())
            refusal = ConfigRefusal::unreadable;
    }
    if (source < 0)
        return ConfigRefusal::answer(refusal);
    const std::string baseName = configPath.substr(configPath.rfind('/') + 1);
    refusal = ::fstat(source, &m_checked) == 0 ? copyFrom(source, baseName) : ConfigRefusal::unreadable;
    closeQuietly(source);
    if (!refusal.empty())
        return ConfigRefusal::answer(refusal);
    // Root may run what it likes; anyone else would gain root's shell. The
    // copy is what wg-quick reads, so the copy is what is looked at.
    if (peerUid != 0) {
        // Bounds that keep wg-quick's reading of the file short.
        if (m_original.size() > ConfigValues::maxUserFileBytes)
            return ConfigRefusal::answer(ConfigRefusal::tooLargeForUser);
        if (ConfigValues::hasOverlongLine(m_original))
            return ConfigRefusal::answer(ConfigRefusal::lineTooLong);
        if (const auto key = ConfigCommands::firstCommandKey(m_original))
            return ConfigRefusal::commandsAnswer(*key);
        // wg-quick would expand these as file name patterns, as root.
        if (const auto key = ConfigValues::firstExpandingKey(m_original))
            return ConfigRefusal::valueAnswer(*key);
        // Marks, tables and ports that other tunnels and root's services use.
        if (const auto key = ConfigValues::firstRootOnlyKey(m_original))
            return ConfigRefusal::rootOnlyAnswer(*key);
        // wg-quick adds and removes the tunnel's resolvconf record by the tunnel's name.
        const auto name = wgQuickInterfaceName(configPath);
        if (name && !ConfigValues::isOwnRecordName(*name) && ConfigValues::hasNameServers(m_original))
            return ConfigRefusal::answer(ConfigRefusal::sharedRecordName);
    }
    m_sourcePath = configPath;
    m_peerUid = peerUid;
    return std::nullopt;
}

std::string_view PrivateConfigCopy::copyFrom(int sourceFd, const std::string& baseName)
{
    std::string folder = m_tempDir + "/pellvesk-XXXXXX";
    if (!::mkdtemp(folder.data()))  // mode 0700, a fresh name
        return ConfigRefusal::notCopied;
    m_folder = folder;
    const std::string path = folder + "/" + baseName;
    const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0)
        return ConfigRefusal::notCopied;
    m_path = path;
    // Room for all of it at once: a grown string would leave copies of the key behind.
    m_original.reserve(static_cast<std::size_t>(m_checked.st_size) + 8192 + 1);
    std::string_view refusal = readAllBytes(sourceFd, m_original);
    if (refusal.empty() && !writeAll(target, m_original))
        refusal = ConfigRefusal::notCopied;
    if (::close(target) != 0 && refusal.empty())
        refusal = ConfigRefusal::notCopied;
    return refusal;
}

std::string PrivateConfigCopy::hideKeyPieces(const std::string& text) const
{
    return KeyMasking::hideKeyPieces(text, m_original);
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
