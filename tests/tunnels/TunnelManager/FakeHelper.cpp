/*
 * Runs the helper for the tests: a SocketTestServer calls serve on its own thread for each
 * connection. serve reads one request line, records it under m_lock together with the
 * configuration file's text, asks answer for a reply and writes the reply back. answer tries the
 * test's handler first and otherwise keeps the set of live tunnels and the statistics that status
 * reports. Gate lets a handler block until the test opens it. One mutex guards all shared state,
 * and the destructor removes the server first, so no connection thread outlives the members it
 * uses.
 */
#include "FakeHelper.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Reads the whole file as bytes; a missing or unreadable file yields an empty string rather than
// an error.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void Gate::wait()
{
    std::unique_lock guard(m_lock);
    // The predicate guards against spurious wake-ups, and it lets wait return at once if open was
    // called earlier.
    m_changed.wait(guard, [this] { return m_open; });
}

void Gate::open()
{
    {
        std::lock_guard guard(m_lock);
        m_open = true;
    }
    // m_open is never reset, so every waiter, present or later, passes once the gate is open.
    m_changed.notify_all();
}

// m_path must exist before m_server listens on it, which the declaration order in the class
// ensures.
FakeHelper::FakeHelper()
    : m_path(m_dir.path().toStdString() + "/helper.sock")
    , m_server(std::make_unique<SocketTestServer>(m_path, [this](int fd) { serve(fd); }))
{}

void FakeHelper::stop()
{
    m_server.reset();
}

// The old server is destroyed and the socket node left behind is unlinked first, since binding to
// a path that still exists fails.
void FakeHelper::startAgain()
{
    m_server.reset();
    ::unlink(m_path.c_str());
    m_server = std::make_unique<SocketTestServer>(m_path, [this](int fd) { serve(fd); });
}

FakeHelper::~FakeHelper()
{
    m_server.reset();  // joins the connections, which use everything else here
}

void FakeHelper::setHandler(Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

void FakeHelper::setLive(std::set<std::string> names)
{
    std::lock_guard guard(m_lock);
    m_live = std::move(names);
}

std::set<std::string> FakeHelper::live()
{
    std::lock_guard guard(m_lock);
    return m_live;
}

void FakeHelper::setStatistics(std::map<std::string, TunnelStatus> statistics)
{
    std::lock_guard guard(m_lock);
    m_statistics = std::move(statistics);
}

std::vector<FakeHelper::Received> FakeHelper::received()
{
    std::lock_guard guard(m_lock);
    return m_received;
}

std::size_t FakeHelper::count()
{
    std::lock_guard guard(m_lock);
    return m_received.size();
}

std::size_t FakeHelper::count(HelperRequest::Command command)
{
    std::lock_guard guard(m_lock);
    std::size_t n = 0;
    for (const auto& r : m_received)
        n += r.request.command == command ? 1 : 0;
    return n;
}

std::size_t FakeHelper::answered(HelperRequest::Command command)
{
    std::lock_guard guard(m_lock);
    return static_cast<std::size_t>(std::count(m_answered.begin(), m_answered.end(), command));
}

std::size_t FakeHelper::maxInFlight()
{
    std::lock_guard guard(m_lock);
    return m_maxInFlight;
}

// Drops the directory and a trailing .conf: "/x/office.conf" gives "office", and no path gives "".
// Without a slash, rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
std::string FakeHelper::nameOf(const std::optional<std::string>& configPath)
{
    if (!configPath)
        return {};
    std::string name = configPath->substr(configPath->rfind('/') + 1);
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
        name.resize(name.size() - 5);
    return name;
}

void FakeHelper::serve(int fd)
{
    // Each connection carries exactly one request line and one reply.
    const std::optional<HelperRequest> request = HelperRequest::decode(SocketTestServer::readLine(fd));
    if (!request) {
        // Input that does not decode gets a failure reply and is neither recorded nor counted.
        SocketTestServer::writeAll(fd, *HelperResponse::failure("Invalid request").encode() + "\n");
        return;
    }
    std::size_t index = 0;
    {
        std::lock_guard guard(m_lock);
        // index is the request's position in m_received; it is passed to the handler so a test can
        // answer the n-th request differently.
        index = m_received.size();
        Received received{*request, {}};
        if (request->configPath)
            received.configAtReceipt = fileText(*request->configPath);
        m_received.push_back(received);
        // The in-flight count rises here and falls after answer, so maxInFlight records the most
        // requests handled at the same time.
        m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
    }
    // Called without the lock, so a handler blocked on a Gate stops neither other connections nor
    // the test's queries.
    const HelperResponse response = answer(*request, index);
    {
        std::lock_guard guard(m_lock);
        --m_inFlight;
    }
    SocketTestServer::writeAll(fd, *response.encode() + "\n");
    std::lock_guard guard(m_lock);
    // Recorded only after the reply is written, so answered counts replies the client can already
    // read.
    m_answered.push_back(request->command);
}

HelperResponse FakeHelper::answer(const HelperRequest& request, std::size_t index)
{
    // The handler is copied under the lock and called without it; a nullopt from it falls through
    // to the default answer.
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_handler;
    }
    if (handler) {
        if (std::optional<HelperResponse> custom = handler(request, index))
            return *custom;
    }
    std::lock_guard guard(m_lock);
    HelperResponse response;
    response.success = true;
    switch (request.command) {
    case HelperRequest::Command::up:
        m_live.insert(nameOf(request.configPath));
        response.output = "";
        response.exitCode = 0;
        break;
    case HelperRequest::Command::down:
        m_live.erase(nameOf(request.configPath));
        response.output = "";
        response.exitCode = 0;
        break;
    case HelperRequest::Command::teardown:
        // teardown names the interface directly instead of a configuration path, and it leaves
        // output and exitCode unset.
        m_live.erase(request.interfaceName.value_or(""));
        break;
    case HelperRequest::Command::status: {
        // Live tunnels come out in the set's sorted order, with statistics only for names that are
        // live and have some set.
        response.activeTunnels = std::vector<std::string>(m_live.begin(), m_live.end());
        std::map<std::string, TunnelStatus> statistics;
        for (const auto& name : m_live) {
            if (auto it = m_statistics.find(name); it != m_statistics.end())
                statistics[name] = it->second;
        }
        response.tunnelStatus = statistics;
        break;
    }
    }
    return response;
}
