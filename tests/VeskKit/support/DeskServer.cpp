/*
 * A fake support desk for tests. It keeps tickets as JSON objects in memory and answers
 * SupportTestServer requests through handle(), which the constructor installs as the handler.
 * Tests seed tickets with addTicket, answer them as staff, and change their status. They can also
 * make every request fail, stall, or carry an identity content encoding. These setters and
 * handle() hold m_lock while they touch the shared state. Routes under the tickets prefix create a
 * ticket, list the tickets named in the body, or add a message, set the email or close a ticket by
 * id.
 */
#include "DeskServer.h"

using nlohmann::json;

namespace {

// Every route lives under this path. Other targets get 404.
const std::string prefix = "/api/support/tickets";

// Keeps the minute between 10 and 59 so the string stays well formed; for example, step 52 gives
// minute 12.
std::string now(int step)
{
    return "2025-03-04T10:" + std::to_string(10 + step % 50) + ":00Z";
}

}  // namespace

DeskServer::DeskServer()
{
    m_server.setHandler([this](const SupportTestServer::Request& request) { return handle(request); });
}

// Builds one message in the shape the client reads. Attachments are passed through as given.
json DeskServer::message(const std::string& id, bool fromStaff, const std::string& text, const std::string& createdOn,
                         json attachments)
{
    return {{"id", id},
            {"fromStaff", fromStaff},
            {"text", text},
            {"createdOn", createdOn},
            {"attachments", std::move(attachments)}};
}

// Shares m_next with tickets created through handle(), so numbers never repeat. The first ticket
// is "t-1" with token "tok-1", and m_tokens stays parallel to m_tickets.
DeskServer::Made DeskServer::addTicket(const std::string& subject, const std::string& status, json messages,
                                       const std::string& email)
{
    std::lock_guard guard(m_lock);
    const int number = ++m_next;
    const std::string id = "t-" + std::to_string(number);
    const std::string token = "tok-" + std::to_string(number);
    m_tickets.push_back({{"id", id},
                         {"number", number},
                         {"kind", "idea"},
                         {"subject", subject},
                         {"status", status},
                         {"email", email},
                         {"createdOn", "2025-03-01T09:00:00Z"},
                         {"lastMessageOn", now(number)},
                         {"messages", std::move(messages)}});
    m_tokens.push_back(token);
    return {id, token};
}

// A linear search by id that returns a pointer into m_tickets. The pointer is valid only until the
// next push_back, and callers hold m_lock.
json* DeskServer::find(const std::string& id)
{
    for (json& ticket : m_tickets)
        if (ticket["id"] == id)
            return &ticket;
    return nullptr;
}

// An unknown id is ignored. A staff reply takes the next message number, so a ticket with two
// messages gets "-m3", and the ticket becomes answered.
void DeskServer::answer(const std::string& id, const std::string& text, json attachments)
{
    std::lock_guard guard(m_lock);
    if (json* ticket = find(id)) {
        const std::string messageId = id + "-m" + std::to_string((*ticket)["messages"].size() + 1);
        (*ticket)["messages"].push_back(message(messageId, true, text, "2025-03-05T08:00:00Z", std::move(attachments)));
        (*ticket)["status"] = "answered";
    }
}

void DeskServer::setStatus(const std::string& id, const std::string& status)
{
    std::lock_guard guard(m_lock);
    if (json* ticket = find(id))
        (*ticket)["status"] = status;
}

// Any non-zero status makes every later request return that status with an empty body; 0 restores
// normal answers.
void DeskServer::failWith(int status)
{
    std::lock_guard guard(m_lock);
    m_fail = status;
}

// Passed to each answer as its stall, including failing ones.
void DeskServer::delay(std::chrono::milliseconds wait)
{
    std::lock_guard guard(m_lock);
    m_delay = wait;
}

// From now on, every answer names identity encoding, so the body is sent as it is.
void DeskServer::sendUncompressed()
{
    std::lock_guard guard(m_lock);
    m_uncompressed = true;
}

// Counts the recorded requests whose target ends with pathEnd; for example, "/close" counts close
// requests across all tickets.
int DeskServer::count(const std::string& pathEnd) const
{
    int n = 0;
    for (const auto& request : m_server.requests()) {
        const std::string& t = request.target;
        n += t.size() >= pathEnd.size() && t.compare(t.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0;
    }
    return n;
}

SupportTestServer::Answer DeskServer::handle(const SupportTestServer::Request& request)
{
    std::lock_guard guard(m_lock);
    SupportTestServer::Answer out;
    // Stall and header are set before the failure check, so failed answers are delayed and
    // labelled too.
    out.stall = m_delay;
    // A body that names its encoding is sent as it is.
    if (m_uncompressed)
        out.headers.emplace("Content-Encoding", "identity");
    if (m_fail != 0) {
        out.status = m_fail;
        return out;
    }
    const json body = request.json();
    const std::string& target = request.target;
    // rfind at position 0 is a starts-with test.
    if (target.rfind(prefix, 0) != 0) {
        out.status = 404;
        return out;
    }
    const std::string rest = target.substr(prefix.size());
    // A bare prefix creates a ticket from the body, taking a new number and a matching token.
    if (rest.empty()) {
        const int number = ++m_next;
        const std::string id = "t-" + std::to_string(number);
        json messages = json::array({message(id + "-m1", false, body.value("message", ""), now(number))});
        if (body.contains("attachments")) {
            json files = json::array();
            int i = 0;
            for (const json& file : body["attachments"])
                files.push_back({{"id", id + "-a" + std::to_string(++i)},
                                 {"fileName", file.value("name", "")},
                                 {"contentType", file.value("contentType", "")},
                                 {"size", file.value("data", "").size() * 3 / 4}});
            messages[0]["attachments"] = files;
        }
        json ticket = {{"id", id},
                       {"number", number},
                       {"kind", body.value("kind", "")},
                       {"subject", body.value("subject", "")},
                       {"status", "open"},
                       {"email", body.value("email", "")},
                       {"createdOn", now(number)},
                       {"lastMessageOn", now(number)},
                       {"messages", messages}};
        m_tickets.push_back(ticket);
        m_tokens.push_back("tok-" + std::to_string(number));
        out.body = json{{"token", m_tokens.back()}, {"ticket", ticket}}.dump();
        return out;
    }
    // Returns only the tickets whose ids are known, in the order requested; unknown ids are
    // skipped.
    if (rest == "/list") {
        json list = json::array();
        for (const json& ref : body.value("tickets", json::array()))
            if (const json* ticket = find(ref.value("id", "")))
                list.push_back(*ticket);
        out.body = json{{"tickets", list}}.dump();
        return out;
    }
    const size_t slash = rest.find('/', 1);
    // "/t-3/close" gives id "t-3" and action "close". "/t-3" gives an empty action, which falls to
    // the 404 below.
    const std::string id = rest.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
    json* ticket = find(id);
    if (!ticket) {
        out.status = 404;
        return out;
    }
    // A customer message reopens the ticket and moves its last-message time.
    if (action == "messages") {
        const std::string messageId = id + "-m" + std::to_string((*ticket)["messages"].size() + 1);
        (*ticket)["messages"].push_back(message(messageId, false, body.value("message", ""), "2025-03-06T12:00:00Z"));
        (*ticket)["status"] = "open";
        (*ticket)["lastMessageOn"] = "2025-03-06T12:00:00Z";
    } else if (action == "email") {
        const std::string email = body.value("email", "");
        // An empty email is accepted and clears the address. A non-empty one without '@' gets 400
        // and leaves the ticket unchanged.
        if (!email.empty() && email.find('@') == std::string::npos) {
            out.status = 400;
            return out;
        }
        (*ticket)["email"] = email;
    } else if (action == "close") {
        (*ticket)["status"] = "closed";
    } else {
        out.status = 404;
        return out;
    }
    // Every successful action answers with the updated ticket.
    out.body = json{{"ticket", *ticket}}.dump();
    return out;
}
