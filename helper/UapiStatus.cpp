#include "UapiStatus.h"

#include "FileIo.h"
#include "Text.h"
#include "TunnelFigures.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view getRequest = "get=1\n\n";

bool ownedByUs(const struct stat& st)
{
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

std::string socketPath(const std::string& folder, const std::string& interface)
{
    return folder + "/" + interface + ".sock";
}

// The folder's own stat when it is trusted.
std::optional<struct stat> trustedFolder(const std::string& folder)
{
    struct stat dir {};
    if (::lstat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && ownedByUs(dir)
        && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return dir;
    return std::nullopt;
}

bool isTrustedNode(const std::string& folder, const std::string& interface, struct stat& node)
{
    return Text::isPlainFileName(interface) && ::lstat(socketPath(folder, interface).c_str(), &node) == 0
           && S_ISSOCK(node.st_mode) && ownedByUs(node);
}

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// While a listener's backlog is full, a non-blocking Unix connect says EAGAIN
// and is tried again this often, until there is room or the tunnel's time is up.
constexpr int connectRetryMs = 5;

// One tunnel's question and answer. The buffer starts small and grows up to
// the limit; whatever held the answer (the private key is in it) is wiped
// before it is let go, so no copy of it stays behind.
struct Exchange {
    static constexpr std::size_t firstBufferSize = 4096;

    std::string interface;
    int fd = -1;
    sockaddr_un address{};
    bool connected = false;
    Clock::time_point deadline;
    std::size_t sent = 0;
    std::size_t maxBytes = 0;
    std::string buffer;
    std::size_t used = 0;
    bool done = false;
    std::optional<TunnelStatus> figures;

    short events() const { return sent < getRequest.size() ? POLLOUT : POLLIN; }

    // The socket is made non-blocking: a Unix connect then takes its place in
    // the listener's backlog at once, or says EAGAIN while that is full.
    bool open(const std::string& path)
    {
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        tryConnect();
        return !done;
    }

    void tryConnect()
    {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = true;
            sendMore();  // a fresh connection's buffer takes the request: no wait for POLLOUT
        } else if (errno != EAGAIN && errno != EINTR)
            finish(false);
    }

    void finish(bool answered)
    {
        if (answered)
            figures = UapiStatus::figuresFrom(std::string_view(buffer.data(), used));
        done = true;
        closeQuietly(fd);
        fd = -1;
        ::explicit_bzero(buffer.data(), used);  // the private key was in there
    }

    // Room for more of the answer, up to the limit: false when it is reached.
    bool makeRoom()
    {
        if (used < buffer.size())
            return true;
        if (buffer.size() >= maxBytes)
            return false;
        std::string larger(std::min(maxBytes, std::max(firstBufferSize, buffer.size() * 2)), '\0');
        std::memcpy(larger.data(), buffer.data(), used);
        ::explicit_bzero(buffer.data(), used);
        buffer.swap(larger);
        return true;
    }

    // The answer ends with an empty line: a line feed right at the start, or two in a row.
    bool complete(std::size_t searchFrom) const
    {
        if (used > 0 && buffer[0] == '\n')
            return true;
        const std::size_t from = searchFrom > 0 ? searchFrom - 1 : 0;
        return std::string_view(buffer.data(), used).find("\n\n", from) != std::string_view::npos;
    }

    void sendMore()
    {
        const ssize_t n = ::send(fd, getRequest.data() + sent, getRequest.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            finish(false);
    }

    void receiveMore()
    {
        if (!makeRoom()) {
            finish(false);  // longer than any answer we accept
            return;
        }
        const ssize_t n = ::recv(fd, buffer.data() + used, buffer.size() - used, 0);
        if (n == 0) {
            finish(true);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                finish(false);
            return;
        }
        const std::size_t before = used;
        used += static_cast<std::size_t>(n);
        if (complete(before))
            finish(true);
    }
};

// The tunnels answer at the same time; each has its own deadline, and one
// whose backlog is full holds up none of the others.
void converse(std::vector<Exchange>& exchanges)
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Exchange*> open;
        bool waitingForRoom = false;
        Clock::time_point earliest = Clock::time_point::max();
        for (auto& e : exchanges) {
            if (e.done)
                continue;
            if (Clock::now() >= e.deadline) {
                e.finish(false);
                continue;
            }
            if (!e.connected) {
                e.tryConnect();
                if (e.done)
                    continue;
            }
            earliest = std::min(earliest, e.deadline);
            if (!e.connected) {
                waitingForRoom = true;
                continue;
            }
            fds.push_back({e.fd, e.events(), 0});
            open.push_back(&e);
        }
        if (open.empty() && !waitingForRoom)
            return;
        const int timeout = waitingForRoom ? std::min(connectRetryMs, msLeft(earliest)) : msLeft(earliest);
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            for (Exchange* e : open)
                e->finish(false);
            return;
        }
        for (std::size_t i = 0; ready > 0 && i < open.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].events == POLLOUT)
                open[i]->sendMore();
            else
                open[i]->receiveMore();
        }
    }
}

}  // namespace

bool UapiStatus::TrustedNodes::FolderState::operator==(const FolderState& other) const
{
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && same(modified, other.modified)
           && same(changed, other.changed);
}

// A change to the folder after this gets a time at least stillFor later than
// its last one, however coarse the clock of file times: its times tell it apart.
bool UapiStatus::TrustedNodes::stillLongEnough(const struct stat& folder) const
{
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    const std::int64_t latest = std::max(ns(folder.st_mtim), ns(folder.st_ctim));
    return latest + std::chrono::nanoseconds(m_stillFor).count() < ns(now);
}

bool UapiStatus::TrustedNodes::trusted(const std::string& folder, const struct stat& folderStat,
                                       const std::string& interface, ino_t inode)
{
    const FolderState now{folderStat.st_dev, folderStat.st_ino, folderStat.st_mtim, folderStat.st_ctim};
    std::lock_guard guard(m_lock);
    if (folder != m_folder || !(now == m_state)) {
        m_folder = folder;
        m_state = now;
        m_known.clear();
    }
    const auto known = m_known.find(interface);
    if (inode != 0 && known != m_known.end() && known->second == inode)
        return true;
    struct stat node {};
    const bool good = isTrustedNode(folder, interface, node);
    // Remembered only when the listing named this very node, in this folder.
    if (good && inode != 0 && node.st_ino == inode && node.st_dev == folderStat.st_dev && stillLongEnough(folderStat))
        m_known[interface] = inode;
    else
        m_known.erase(interface);
    return good;
}

std::optional<TunnelStatus> UapiStatus::figuresFrom(std::string_view answer)
{
    TunnelFigures figures;
    while (!answer.empty()) {
        const std::size_t lineEnd = answer.find('\n');
        const std::string_view line = answer.substr(0, lineEnd);
        answer.remove_prefix(lineEnd == std::string_view::npos ? answer.size() : lineEnd + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;  // the empty line before any errno, or no key=value at all
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "errno")
            return value == "0" ? std::optional<TunnelStatus>(figures.status()) : std::nullopt;
        if (key == "last_handshake_time_sec")
            figures.takeHandshake(value);
        else if (key == "rx_bytes")
            figures.addReceived(value);
        else if (key == "tx_bytes")
            figures.addSent(value);
    }
    return std::nullopt;
}

std::map<std::string, TunnelStatus> UapiStatus::readAll(const std::string& folder,
                                                        const std::set<std::string>& interfaces, const Limits& limits)
{
    std::map<std::string, ino_t> unknownNodes;
    for (const auto& interface : interfaces)
        unknownNodes.emplace(interface, 0);
    TrustedNodes nothingKnown;
    return readAll(folder, unknownNodes, nothingKnown, limits);
}

std::map<std::string, TunnelStatus> UapiStatus::readAll(const std::string& folder,
                                                        const std::map<std::string, ino_t>& interfaces,
                                                        TrustedNodes& nodes, const Limits& limits)
{
    if (interfaces.empty())
        return {};
    // The folder is one for all the sockets: it is looked at once.
    const auto folderStat = trustedFolder(folder);
    if (!folderStat)
        return {};
    std::vector<Exchange> exchanges;
    exchanges.reserve(interfaces.size());
    for (const auto& [interface, inode] : interfaces) {
        if (!nodes.trusted(folder, *folderStat, interface, inode))
            continue;
        Exchange e;
        e.interface = interface;
        e.deadline = Clock::now() + limits.timeout;
        e.maxBytes = limits.maxBytes;
        if (!e.open(socketPath(folder, interface))) {
            closeQuietly(e.fd);
            continue;
        }
        exchanges.push_back(std::move(e));
    }
    converse(exchanges);
    std::map<std::string, TunnelStatus> result;
    for (const auto& e : exchanges) {
        if (e.figures)
            result[e.interface] = *e.figures;
    }
    return result;
}
