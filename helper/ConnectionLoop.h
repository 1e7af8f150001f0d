#pragma once

#include "HelperSettings.h"
#include "RequestHandler.h"
#include "ServerLimits.h"
#include "SharedStatus.h"
#include "TunnelOwners.h"
#include "WorkerPool.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct pollfd;

// The main thread's loop: accepts connections and reads every request up to
// its line feed, then hands the complete request on: a status request to the
// status threads, everything else to a worker, which answers and closes the
// connection. A stranger (a peer the daemon does not serve) is refused by the
// loop itself, so that strangers hold no worker and no more connections than
// their share; a served account beyond its share of the connections is
// closed at once as well (see ServerLimits). A status answer that does not
// fit the connection's buffer at
// once is sent on by this loop, so that no thread waits for a slow reader.
class ConnectionLoop {
public:
    ConnectionLoop(const HelperSettings& settings, const ServerLimits& limits, int listenFd, TunnelOwners& owners);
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
    struct Sending {
        int fd = -1;
        std::string rest;
        Clock::time_point deadline;
    };
    enum class ReadState { waiting, complete, drop };
    // One status collection and whose tunnels were up then: each peer's
    // answer is made from both.
    struct StatusSnapshot {
        HelperResponse whole;
        std::string wholeLine;  // `whole` encoded once: the answer of every privileged peer
        std::map<std::string, uid_t> owners;
    };

    std::vector<pollfd> pollSet() const;
    int pollTimeoutMs() const;
    bool acceptOne();  // false when there was nothing to accept
    ReadState readMore(Reading& client) const;
    void serviceReadable(const std::vector<pollfd>& fds);
    // Where a client goes after a read: on reading, refused, served or closed.
    void settle(Reading&& client, ReadState state, std::vector<Reading>& stillReading);
    void serviceWritable(const std::vector<pollfd>& fds, std::size_t first);
    void takeHandedOver();
    void dropExpired();
    void startServing(Reading&& client);
    void refuse(int fd);
    StatusSnapshot collectSnapshot();
    void answer(int fd, const std::string& line);
    void answerShared(int fd, const std::string& line);
    void closeConnection(int fd);
    int strangersReading() const;
    void drainWakeUps() const;
    // Counts the connection for its account; false when the account holds
    // its whole share already (root's and the daemon's own have no share).
    bool admit(int fd, const Peer& peer);

    const HelperSettings& m_settings;
    const ServerLimits m_limits;
    const int m_listenFd;
    int m_wakeFd = -1;  // signalled when a close makes room, or an answer is handed over
    std::atomic<int> m_openConnections{0};
    std::vector<Reading> m_reading;
    std::vector<Sending> m_sending;  // the loop's own, like m_reading
    std::mutex m_handOverMutex;
    std::vector<Sending> m_handedOver;  // from the status threads, for m_sending
    TunnelOwners& m_owners;
    const int m_connectionShare;
    std::mutex m_accountsMutex;
    std::map<int, uid_t> m_accountOf;  // the open connections of the served accounts
    std::map<uid_t, int> m_openByAccount;
    SharedStatus<StatusSnapshot> m_status;
    // Last: their threads use the members above.
    WorkerPool m_statusPool;
    WorkerPool m_pool;
};
