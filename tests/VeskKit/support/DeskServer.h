#pragma once

#include "SupportTestServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

// A small support desk on 127.0.0.1 for the window's tests: it keeps its
// tickets, creates, lists, replies, re-addresses and closes them, and lets a
// test add staff answers, make the next requests fail or keep them waiting.
class DeskServer {
public:
    DeskServer();

    QUrl url() const { return m_server.url(QStringLiteral("/")); }

    // A ticket created on this machine: its id and token, for the store.
    struct Made {
        std::string id;
        std::string token;
    };
    // Puts a ticket on the desk directly; messages as the desk sends them.
    Made addTicket(const std::string& subject, const std::string& status = "open",
                   nlohmann::json messages = nlohmann::json::array(), const std::string& email = "");
    // A staff answer to a ticket (the next list shows it).
    void answer(const std::string& id, const std::string& text, nlohmann::json attachments = nlohmann::json::array());
    void setStatus(const std::string& id, const std::string& status);

    // Every request from now on gets this status (0: answer normally).
    void failWith(int status);
    // Every request from now on waits this long before it is answered.
    void delay(std::chrono::milliseconds wait);
    // Every answer from now on goes out as it is, never compressed, whatever
    // the client accepts.
    void sendUncompressed();

    // The requests that reached the desk, by path below api/support/.
    std::vector<SupportTestServer::Request> requests() const { return m_server.requests(); }
    int count(const std::string& pathEnd) const;

    static nlohmann::json message(const std::string& id, bool fromStaff, const std::string& text,
                                  const std::string& createdOn = "2025-03-04T09:30:00Z",
                                  nlohmann::json attachments = nlohmann::json::array());

private:
    SupportTestServer::Answer handle(const SupportTestServer::Request& request);
    nlohmann::json* find(const std::string& id);

    mutable std::mutex m_lock;
    std::vector<nlohmann::json> m_tickets;
    std::vector<std::string> m_tokens;
    int m_next = 41;
    int m_fail = 0;
    bool m_uncompressed = false;
    std::chrono::milliseconds m_delay{0};
    SupportTestServer m_server;
};
