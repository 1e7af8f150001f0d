#include "UapiStatus.h"

#include "FileIo.h"
#include "Text.h"
#include "TunnelFigures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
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

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A blocking Unix connect waits for room in a full backlog for as long as the
// send time-out allows; afterwards the socket does not block.
int connectBefore(const std::string& path, Clock::time_point deadline)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int ms = std::max(1, msLeft(deadline));
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    const bool connected = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0
                           && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    const int flags = connected ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        closeQuietly(fd);
        return -1;
    }
    return fd;
}

// One tunnel's question and answer. The buffer starts small and grows up to
// the limit; whatever held the answer (the private key is in it) is wiped
// before it is let go, so no copy of it stays behind.
struct Exchange {
    static constexpr std::size_t firstBufferSize = 4096;

    std::string interface;
    int fd = -1;
    Clock::time_point deadline;
    std::size_t sent = 0;
    std::size_t maxBytes = 0;
    std::string buffer;
    std::size_t used = 0;
    bool done = false;
    std::optional<TunnelStatus> figures;

    short events() const { return sent < getRequest.size() ? POLLOUT : POLLIN; }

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

// The tunnels answer at the same time; each has its own deadline.
void converse(std::vector<Exchange>& exchanges)
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Exchange*> open;
        Clock::time_point earliest = Clock::time_point::max();
        for (auto& e : exchanges) {
            if (e.done)
                continue;
            if (Clock::now() >= e.deadline) {
                e.finish(false);
                continue;
            }
            fds.push_back({e.fd, e.events(), 0});
            open.push_back(&e);
            earliest = std::min(earliest, e.deadline);
        }
        if (open.empty())
            return;
        const int ready = ::poll(fds.data(), fds.size(), msLeft(earliest));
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

bool UapiStatus::isTrustedSocket(const std::string& folder, const std::string& interface)
{
    if (!Text::isPlainFileName(interface))
        return false;
    struct stat dir {};
    if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || !ownedByUs(dir)
        || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    struct stat node {};
    return ::lstat(socketPath(folder, interface).c_str(), &node) == 0 && S_ISSOCK(node.st_mode) && ownedByUs(node);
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
                                                        const std::set<std::string>& interfaces,
                                                        const Limits& limits)
{
    std::vector<Exchange> exchanges;
    exchanges.reserve(interfaces.size());
    for (const auto& interface : interfaces) {
        if (!isTrustedSocket(folder, interface))
            continue;
        Exchange e;
        e.interface = interface;
        e.deadline = Clock::now() + limits.timeout;
        e.fd = connectBefore(socketPath(folder, interface), e.deadline);
        if (e.fd < 0)
            continue;
        e.maxBytes = limits.maxBytes;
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
