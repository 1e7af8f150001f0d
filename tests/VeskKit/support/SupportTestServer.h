#pragma once

#include "LoopbackHttpServer.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
    SupportTestServer(const SupportTestServer&) = delete;
    SupportTestServer& operator=(const SupportTestServer&) = delete;

    int port() const { return m_server.port(); }
    // http://127.0.0.1:PORT followed by path.
    QUrl url(const QString& path = QString()) const { return m_server.url(path); }

    void answer(Answer answer);
    void setHandler(Handler handler);
    std::vector<Request> requests() const;

private:
    mutable std::mutex m_lock;
    Handler m_handler;
    // Last: it stops, and its handlers with it, before the handler goes.
    LoopbackHttpServer m_server;
};
