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

namespace {

using Clock = std::chrono::steady_clock;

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

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, msLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

// A blocking Unix connect waits for room in a full backlog for as long as the
// send time-out allows.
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

bool sendBefore(int fd, std::string_view data, Clock::time_point deadline)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// The answer ends with an empty line: a line feed right at the start, or two in a row.
bool endsAnswer(const std::string& buffer, std::size_t used, std::size_t searchFrom)
{
    if (used > 0 && buffer[0] == '\n')
        return true;
    const std::size_t from = searchFrom > 0 ? searchFrom - 1 : 0;
    return std::string_view(buffer.data(), used).find("\n\n", from) != std::string_view::npos;
}

// Reads into buffer (sized to the limit beforehand, so it is never copied
// elsewhere) up to the empty line, the end of the stream, or the deadline.
// The number of bytes read; nothing when the answer is cut off by a limit.
std::optional<std::size_t> receiveBefore(int fd, std::string& buffer, Clock::time_point deadline)
{
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size())
            return std::nullopt;  // longer than any answer we accept
        const ssize_t n = ::recv(fd, buffer.data() + used, buffer.size() - used, 0);
        if (n == 0)
            return used;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLIN, deadline))
                return std::nullopt;
            continue;
        }
        const std::size_t before = used;
        used += static_cast<std::size_t>(n);
        if (endsAnswer(buffer, used, before))
            return used;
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

std::optional<TunnelStatus> UapiStatus::read(const std::string& folder, const std::string& interface,
                                             const Limits& limits)
{
    if (!isTrustedSocket(folder, interface))
        return std::nullopt;
    const auto deadline = Clock::now() + limits.timeout;
    const int fd = connectBefore(socketPath(folder, interface), deadline);
    if (fd < 0)
        return std::nullopt;
    std::optional<TunnelStatus> figures;
    std::string buffer(limits.maxBytes, '\0');
    if (sendBefore(fd, "get=1\n\n", deadline)) {
        if (const auto used = receiveBefore(fd, buffer, deadline))
            figures = figuresFrom(std::string_view(buffer.data(), *used));
    }
    closeQuietly(fd);
    ::explicit_bzero(buffer.data(), buffer.size());  // the private key was in there
    return figures;
}
