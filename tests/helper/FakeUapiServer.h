#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Stands in for a userspace tunnel's control socket: listens at a path and
// serves one connection at a time in the way the test asks for.
class FakeUapiServer {
public:
    enum class Behaviour {
        answer,   // reads the request up to its empty line, sends the answer, closes
        late,     // the same, a quarter of a second after the request
        stall,    // takes the connection and never says anything
        flood,    // sends key=value lines as fast as the client reads, never an end
        trickle,  // one line every 100 ms, never an end
    };

    FakeUapiServer(std::string path, Behaviour behaviour, std::string answer = std::string());
    ~FakeUapiServer();  // stops serving and removes the node
    FakeUapiServer(const FakeUapiServer&) = delete;
    FakeUapiServer& operator=(const FakeUapiServer&) = delete;

    bool listening() const { return m_listenFd >= 0; }
    int connections() const { return m_connections.load(); }
    std::string lastRequest() const;

    // A typical answer of wireguard-go to "get=1": the interface's keys and
    // port, then per peer its keys, endpoint, handshake, counters and
    // allowed IPs; "errno=0" and an empty line at the end.
    struct Peer {
        std::string handshake;
        std::string rx;
        std::string tx;
    };
    static std::string typicalAnswer(const std::vector<Peer>& peers);

private:
    void serve();
    void serveOne(int fd);
    bool readRequest(int fd);
    bool stopped(int fd, int timeoutMs) const;  // waits for the stop or for fd to be readable

    std::string m_path;
    Behaviour m_behaviour;
    std::string m_answer;
    int m_listenFd = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_lastRequest;
    std::thread m_thread;
};
