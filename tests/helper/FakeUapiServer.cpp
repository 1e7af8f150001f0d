/*
 * Serves a fake control socket on a thread of its own. The constructor opens a stop pipe, listens
 * at the path and starts `serve`, which accepts one connection at a time and hands it to
 * `serveOne`. Every wait goes through `stopped`, which polls the stop pipe's read end together
 * with a socket. Closing the write end in the destructor therefore ends any such wait, so the
 * thread can be joined before the socket is closed and its path removed. `readRequest` keeps each
 * request under the mutex for `lastRequest`.
 */
#include "FakeUapiServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

FakeUapiServer::FakeUapiServer(std::string path, Behaviour behaviour, std::string answer)
    : m_path(std::move(path))
    , m_behaviour(behaviour)
    , m_answer(std::move(answer))
{
    // On failure `m_listenFd` stays -1 and no thread starts, so `listening()` reports false.
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ADD_FAILURE() << "cannot listen at " << m_path << ": " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_listenFd = fd;
    // The thread starts only after `m_listenFd` is set, since `serve` polls it.
    m_thread = std::thread([this] { serve(); });
}

FakeUapiServer::~FakeUapiServer()
{
    if (m_stop[1] >= 0)
        ::close(m_stop[1]);  // the end of the pipe wakes every wait
    // The thread is joined before the listening socket is closed, so `serve` never waits on a
    // closed descriptor.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
    if (m_stop[0] >= 0)
        ::close(m_stop[0]);
}

std::string FakeUapiServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

std::string FakeUapiServer::typicalAnswer(const std::vector<Peer>& peers)
{
    std::string text =
        "private_key=e84a434e8025528aa827bf948ab185d24c759e875b0d99ac2c4321db3df85971\n"
        "listen_port=51820\n";
    int n = 0;
    for (const auto& p : peers) {
        // The key's last digit is n modulo 10, and n is raised here. The first peer thus ends in 0
        // and gets 10.0.0.1.
        text += "public_key=b85996fecc9c7f1fc6d2572a76eda11d59bcd20be8e543b15ce4bd85a8e75a3" + std::to_string(n++ % 10)
                + "\npreshared_key=0000000000000000000000000000000000000000000000000000000000000000\n"
                  "protocol_version=1\nendpoint=192.0.2.7:51820\n";
        if (!p.handshake.empty())
            text += "last_handshake_time_sec=" + p.handshake + "\nlast_handshake_time_nsec=42\n";
        text += "tx_bytes=" + p.tx + "\nrx_bytes=" + p.rx + "\npersistent_keepalive_interval=0\n"
                "allowed_ip=10.0.0." + std::to_string(n) + "/32\n";
    }
    return text + "errno=0\n\n";
}

// Poll ignores an fd of -1, so `stopped(-1, t)` is a sleep of t ms that ends early on stop. The
// result is true only for the stop.
bool FakeUapiServer::stopped(int fd, int timeoutMs) const
{
    pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {fd, POLLIN, 0}};
    ::poll(fds, 2, timeoutMs);
    return fds[0].revents != 0;
}

void FakeUapiServer::serve()
{
    for (;;) {
        if (stopped(m_listenFd, -1))
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The connection is counted before it is served.
        ++m_connections;
        serveOne(fd);
        ::close(fd);
    }
}

bool FakeUapiServer::readRequest(int fd)
{
    std::string request;
    char buffer[256];
    // A close by the client ends the loop with a partial request, which is still stored. If recv
    // finds no data, the loop returns to the wait.
    while (request.find("\n\n") == std::string::npos) {
        if (stopped(fd, 2000))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            break;
        if (n > 0)
            request.append(buffer, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(m_mutex);
    m_lastRequest = request;
    return true;
}

void FakeUapiServer::serveOne(int fd)
{
    if (!readRequest(fd))
        return;
    switch (m_behaviour) {
    case Behaviour::late:
        if (stopped(-1, 250))
            return;
        [[fallthrough]];
    case Behaviour::answer:
        ::send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        return;
    case Behaviour::stall:
        // Until the client gives up (its end of the stream) or the test ends.
        while (!stopped(fd, -1)) {
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0)
                return;
        }
        return;
    case Behaviour::flood: {
        std::string chunk;
        for (int i = 0; i < 128; ++i)
            chunk += "rx_bytes=1\n";
        // The loop ends when the client has closed, making send fail, or when the test stops the
        // server.
        while (!stopped(-1, 0) && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
        return;
    }
    case Behaviour::trickle:
        // Each pass sends one 11-byte line, then waits 100 ms or less if stopped.
        while (!stopped(-1, 100) && ::send(fd, "rx_bytes=1\n", 11, MSG_NOSIGNAL) > 0) {
        }
        return;
    }
}
