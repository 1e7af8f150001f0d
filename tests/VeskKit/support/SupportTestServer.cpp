#include "SupportTestServer.h"

#include <QTcpServer>

#include <algorithm>
#include <cctype>
#include <stdexcept>

std::string SupportTestServer::Request::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return value;
    }
    return {};
}

nlohmann::json SupportTestServer::Request::json() const
{
    return nlohmann::json::parse(body, nullptr, false);
}

SupportTestServer::SupportTestServer()
    : m_handler([](const Request&) { return Answer(); })
{
    // Route handlers see the body; every method and path comes here.
    const auto handle = [this](const httplib::Request& in, httplib::Response& out) {
        Request request{in.method, in.target, {}, in.body};
        for (const auto& header : in.headers)
            request.headers.insert(header);
        Handler handler;
        {
            std::lock_guard guard(m_lock);
            m_requests.push_back(request);
            handler = m_handler;
        }
        const Answer answer = handler(request);
        if (answer.stall.count() > 0) {
            std::unique_lock guard(m_lock);
            m_stopping.wait_for(guard, answer.stall, [this] { return m_stopped; });
        }
        out.status = answer.status;
        for (const auto& header : answer.headers)
            out.set_header(header.first.c_str(), header.second);
        if (!answer.body.empty() || answer.status != 204)
            out.set_content(answer.body, answer.contentType.c_str());
    };
    m_server.Get(".*", handle);
    m_server.Post(".*", handle);
    m_server.Put(".*", handle);
    m_server.Delete(".*", handle);
    // One request per connection: a kept-alive one would hold stop() for its read time-out.
    m_server.set_keep_alive_max_count(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server found no port on 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server.is_running() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_server.is_running()) {
        m_server.stop();
        m_thread.join();
        throw std::runtime_error("the test server did not start listening");
    }
}

SupportTestServer::~SupportTestServer()
{
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
    }
    m_stopping.notify_all();
    m_server.stop();
    m_thread.join();
}

QUrl SupportTestServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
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
    std::lock_guard guard(m_lock);
    return m_requests;
}

int closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}
