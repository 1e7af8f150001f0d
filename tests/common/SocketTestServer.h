#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A Unix-socket server for tests that stand in for the helper: listens on
// `path` and serves every connection on a thread of its own; the connection
// is closed after `serve` returns. The destructor stops accepting and waits
// for every connection to finish.
class SocketTestServer {
public:
    using Serve = std::function<void(int fd)>;

    SocketTestServer(std::string path, Serve serve);
    ~SocketTestServer();
    SocketTestServer(const SocketTestServer&) = delete;
    SocketTestServer& operator=(const SocketTestServer&) = delete;

    bool listening() const { return m_listen >= 0; }
    const std::string& path() const { return m_path; }

    // Small helpers for `serve`.
    static std::string readLine(int fd);  // up to the first line feed, without it
    static void writeAll(int fd, const std::string& bytes);

private:
    std::string m_path;
    Serve m_serve;
    int m_listen = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
};
