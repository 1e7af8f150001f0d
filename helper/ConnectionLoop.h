#pragma once

#include "RequestHandler.h"
#include "SharedStatus.h"
#include "SocketServer.h"
#include "WorkerPool.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

struct pollfd;

// The main thread's loop: accepts connections and reads every request up to
// its line feed, then hands the complete request to a worker, which answers
// and closes the connection.
class ConnectionLoop {
public:
    ConnectionLoop(const HelperSettings& settings, const ServerLimits& limits, int listenFd);
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    [[noreturn]] void run();

private:
    using Clock = std::chrono::steady_clock;
    struct Reading {
        int fd = -1;
        Peer peer;
        std::string buffer;
        Clock::time_point deadline;
    };
    enum class ReadState { waiting, complete, drop };

    std::vector<pollfd> pollSet() const;
    int pollTimeoutMs() const;
    void acceptOne();
    ReadState readMore(Reading& client) const;
    void serviceReadable(const std::vector<pollfd>& fds);
    void dropExpired();
    void startServing(Reading&& client);
    void answer(int fd, const std::string& line);
    void answerShared(int fd, const std::string& line);
    void closeConnection(int fd);
    int strangersReading() const;
    void drainWakeUps() const;

    const HelperSettings& m_settings;
    const ServerLimits m_limits;
    const int m_listenFd;
    int m_wakeFd = -1;  // workers signal here when a connection has closed
    std::atomic<int> m_openConnections{0};
    std::vector<Reading> m_reading;
    SharedStatus m_status;
    WorkerPool m_pool;  // last: its threads use the members above
};
