/*
 * Runs a Unix stream socket server for tests. The constructor binds and listens, then starts an
 * acceptor thread. For each connection, that thread starts a worker thread that runs the serve
 * callback and then closes the descriptor. The destructor sets the stop flag and shuts down and
 * closes the listening socket so that accept fails. It then joins the acceptor, swaps the worker
 * list out under the lock and joins each worker.
 */
#include "SocketTestServer.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SocketTestServer::SocketTestServer(std::string path, Serve serve)
    : m_path(std::move(path))
    , m_serve(std::move(serve))
{
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    // A failed bind or listen leaves m_listen at -1. listening() reports that, and the destructor
    // takes it as nothing to stop.
    if (m_listen >= 0
        && (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 64) != 0)) {
        ::close(m_listen);
        m_listen = -1;
    }
    if (m_listen < 0)
        return;
    m_acceptor = std::thread([this] {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // A connection accepted after the destructor has set the stop flag is closed without
            // being served.
            if (m_stopping) {
                ::close(fd);
                return;
            }
            // The lock keeps this append apart from the destructor's swap of the worker list.
            std::lock_guard guard(m_lock);
            m_workers.emplace_back([this, fd] {
                m_serve(fd);
                ::close(fd);
            });
        }
    });
}

SocketTestServer::~SocketTestServer()
{
    if (m_listen < 0)
        return;
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(m_lock);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.join();
}

std::string SocketTestServer::readLine(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void SocketTestServer::writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}
