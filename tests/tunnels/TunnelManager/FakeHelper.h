#pragma once

#include "HelperRequest.h"
#include "HelperResponse.h"
#include "SocketTestServer.h"

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Holds answers back until the test lets them go.
class Gate {
public:
    void wait();
    void open();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A stand-in helper on a temporary socket. By default it behaves like a
// helper with working tools: "up" makes the tunnel named after the
// configuration file live, "down" ends it, "status" lists the live ones with
// the statistics the test set. A test may answer any request itself.
class FakeHelper {
public:
    struct Received {
        HelperRequest request;
        std::string configAtReceipt;  // the configuration file's text when an up or down arrived
    };
    // Returns an answer, or nothing for the default behaviour. Runs on the
    // connection's own thread and may block (on a Gate, say).
    using Handler = std::function<std::optional<HelperResponse>(const HelperRequest&, std::size_t index)>;

    FakeHelper();
    ~FakeHelper();

    std::string path() const { return m_path; }
    // Stops listening as a killed helper does: the socket node stays behind.
    void stop();
    // Listens on the same path again, as a restarted helper does.
    void startAgain();
    void setHandler(Handler handler);
    void setLive(std::set<std::string> names);
    std::set<std::string> live();
    void setStatistics(std::map<std::string, TunnelStatus> statistics);

    std::vector<Received> received();
    std::size_t count();
    std::size_t count(HelperRequest::Command command);
    // Requests of that kind whose answer has been written.
    std::size_t answered(HelperRequest::Command command);
    // The most requests that were being answered at the same time.
    std::size_t maxInFlight();

    static std::string nameOf(const std::optional<std::string>& configPath);

private:
    void serve(int fd);
    HelperResponse answer(const HelperRequest& request, std::size_t index);

    QTemporaryDir m_dir;
    std::string m_path;

    std::mutex m_lock;
    Handler m_handler;
    std::set<std::string> m_live;
    std::map<std::string, TunnelStatus> m_statistics;
    std::vector<Received> m_received;
    std::vector<HelperRequest::Command> m_answered;
    std::size_t m_inFlight = 0;
    std::size_t m_maxInFlight = 0;
    std::unique_ptr<SocketTestServer> m_server;  // last: its connections use the members above
};
