/*
 * Client-side helpers for the daemon tests, built on Unix stream sockets. converse connects,
 * writes each piece in full with a pause between pieces, optionally half-closes, then gathers
 * everything received into an Exchange until the server closes or the wait ends. ask and
 * canConnect are thin wrappers over that path, and openSilentClient returns a connection the
 * caller must close. exchangeAs runs converse in a forked child under another uid and passes the
 * Exchange back over a pipe as a short text report.
 */
#include "SocketClient.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int connectTo(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds, so the zeroed addr always keeps a
    // terminating zero. Longer paths are cut short.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAllBytes(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of
        // SIGPIPE. Partial sends continue from done, and an EINTR is retried.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void readUntilClosed(int fd, std::chrono::milliseconds wait, Exchange& result)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    for (;;) {
        // The deadline is fixed once, and each poll gets only what is left of it, so data arriving
        // in many chunks cannot stretch the total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Running out of time leaves closedByServer false, while an end of stream or a receive
        // error below sets it to true.
        if (ready <= 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            result.closedByServer = true;
            return;
        }
        result.received.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool canConnect(const std::string& socketPath)
{
    const int fd = connectTo(socketPath);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

Exchange converse(const std::string& socketPath, const std::vector<std::string>& pieces, bool endStream,
                  std::chrono::milliseconds wait, std::chrono::milliseconds pause)
{
    Exchange result;
    const int fd = connectTo(socketPath);
    if (fd < 0)
        return result;
    result.connected = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The pause falls only between pieces, so three pieces cost two pauses, 100 ms at the
        // default.
        if (i > 0)
            std::this_thread::sleep_for(pause);
        sendAllBytes(fd, pieces[i]);
    }
    // Half-closing only the write side lets the server see end of stream while its answer can
    // still be read.
    if (endStream)
        ::shutdown(fd, SHUT_WR);
    readUntilClosed(fd, wait, result);
    ::close(fd);
    return result;
}

std::string ask(const std::string& socketPath, const std::string& requestLine)
{
    return converse(socketPath, {requestLine + "\n"}).received;
}

Exchange exchangeAs(uid_t uid, const std::string& socketPath, const std::string& request,
                    std::chrono::milliseconds wait)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only this call's own pipe stays open here. A fork copies every
        // descriptor of the moment, so a child would otherwise hold the write
        // ends of the calls running on other threads, and their readers would
        // see no end until this child had ended too (a held up: its whole
        // wait). Programs started with exec drop the pipe by its flag.
        if (fds[1] > 3)
            ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0U, 0);
        // The gid is set to the same number as the uid, and supplementary groups are dropped
        // first. Exit 3 produces no report, so the parent returns an empty Exchange.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        const Exchange e = converse(socketPath, {request}, false, wait);
        // The report is "c" or "-" for connected, then "x" or "-" for closed by the server, then
        // the bytes received, for example "cx{...}\n".
        const std::string report = std::string(e.connected ? "c" : "-") + (e.closedByServer ? "x" : "-") + e.received;
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Exchange result;
    // A report shorter than two bytes, as when the child failed before writing, leaves every field
    // at its default.
    if (report.size() >= 2) {
        result.connected = report[0] == 'c';
        result.closedByServer = report[1] == 'x';
        result.received = report.substr(2);
    }
    return result;
}

int openSilentClient(const std::string& socketPath, const std::string& prefix)
{
    const int fd = connectTo(socketPath);
    // An empty prefix sends nothing, so the connection simply stays open and silent.
    if (fd >= 0 && !prefix.empty())
        sendAllBytes(fd, prefix);
    return fd;
}
