/*
 * Wraps a loopback HTTP server so that a request on any path is answered by whichever handler the
 * test set last, and hands back the recorded requests as this class's own Request values. The
 * handler starts as one that returns a default Answer. answer() and setHandler() replace it under
 * a lock, because requests may still be arriving while a test changes it.
 */
#include "SupportTestServer.h"

#include <algorithm>
#include <cctype>

namespace {

SupportTestServer::Request fromServer(const LoopbackHttpServer::Request& in)
{
    // Headers go into a multimap, so a name that is sent twice keeps both entries.
    SupportTestServer::Request request{in.method, in.target, {}, in.body};
    for (const auto& header : in.headers)
        request.headers.insert(header);
    return request;
}

}  // namespace

std::string SupportTestServer::Request::header(const std::string& name) const
{
    // Names are compared character by character without regard to case. The first match in the
    // multimap's order wins, and a header that is absent gives an empty string.
    for (const auto& [key, value] : headers) {
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return value;
    }
    return {};
}

nlohmann::json SupportTestServer::Request::json() const
{
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
    // throw.
    return nlohmann::json::parse(body, nullptr, false);
}

SupportTestServer::SupportTestServer()
    : m_handler([](const Request&) { return Answer(); })
{
    m_server.route(".*", [this](const LoopbackHttpServer::Request& in) {
        // The handler is copied under the lock and called after the lock is released. A stalling
        // handler therefore never blocks a test that calls setHandler() at the same time.
        Handler handler;
        {
            std::lock_guard guard(m_lock);
            handler = m_handler;
        }
        const Answer answer = handler(fromServer(in));
        return LoopbackHttpServer::Reply{answer.status, answer.body, answer.contentType, answer.headers, answer.stall};
    });
}

void SupportTestServer::answer(Answer answer)
{
    setHandler([answer](const Request&) { return answer; });
}

void SupportTestServer::setHandler(Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

std::vector<SupportTestServer::Request> SupportTestServer::requests() const
{
    std::vector<Request> requests;
    for (const LoopbackHttpServer::Request& request : m_server.requests())
        requests.push_back(fromServer(request));
    return requests;
}
