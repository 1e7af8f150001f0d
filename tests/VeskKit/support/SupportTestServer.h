#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The maker's web service on 127.0.0.1: records every request as it arrived
// and answers each with what the test asks for.
class SupportTestServer {
public:
    struct Request {
        std::string method;
        // As sent, still percent-encoded.
        std::string target;
        std::multimap<std::string, std::string> headers;
        std::string body;

        std::string header(const std::string& name) const;
        nlohmann::json json() const;
    };

    struct Answer {
        int status = 200;
        std::string body = "{}";
        std::string contentType = "application/json";
        std::multimap<std::string, std::string> headers;
        // Wait this long before answering (or until the server stops).
        std::chrono::milliseconds stall{0};
    };

    using Handler = std::function<Answer(const Request&)>;

    SupportTestServer();
    ~SupportTestServer();
    SupportTestServer(const SupportTestServer&) = delete;
    SupportTestServer& operator=(const SupportTestServer&) = delete;

    int port() const { return m_port; }
    // http://127.0.0.1:PORT followed by path.
    QUrl url(const QString& path = QString()) const;

    void answer(Answer answer);
    void setHandler(Handler handler);
    std::vector<Request> requests() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    Handler m_handler;
    std::vector<Request> m_requests;
};

// A port on 127.0.0.1 on which nothing listens (it did a moment ago).
int closedLoopbackPort();
