/*
 * Runs an httplib server on a background thread and sends every request through dispatch, which
 * records it, picks the handler and applies holds and stalls before send writes the reply, whole
 * or streamed. Routes, records, byte counts and the hold flags sit behind m_lock, shared between
 * the test's thread and httplib's handler threads. Every wait goes through waitUnlessStopped on
 * m_changed, so the destructor's m_stopping flag ends it and the answer becomes 503.
 */
#include "LoopbackHttpServer.h"

#include <QProcess>
#include <QTcpServer>

#include <algorithm>
#include <memory>
#include <cctype>
#include <stdexcept>

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    // Compares header names without regard to case; names of different lengths are never equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string LoopbackHttpServer::Request::header(const std::string& name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    // Routing is ours: httplib hands every method and path to one place.
    const auto handle = [this](const httplib::Request& in, httplib::Response& out) { dispatch(in, out); };
    m_server.Get(".*", handle);
    m_server.Post(".*", handle);
    m_server.Put(".*", handle);
    m_server.Delete(".*", handle);
    // One request per connection: a kept-alive one would hold stop() for its read time-out.
    m_server.set_keep_alive_max_count(1);
    // A port of 0 or below means binding failed; throwing here leaves no thread behind to join.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server found no port on 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // listen_after_bind runs on the new thread, so the constructor polls for up to 10 seconds and
    // returns only once the server accepts requests.
    while (!m_server.is_running() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_server.is_running()) {
        // The thread is stopped and joined before throwing, because destroying a joinable
        // std::thread terminates the program.
        m_server.stop();
        m_thread.join();
        throw std::runtime_error("the test server did not start listening");
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock before notifying, so a waiter either sees it when checking its
        // condition or is already waiting and gets woken.
        m_stopping = true;
    }
    m_changed.notify_all();
    // Waiters are released first; stopping the server then lets the listen thread return, so join
    // does not block.
    m_server.stop();
    m_thread.join();
}

std::string LoopbackHttpServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QString::fromStdString(origin()) + path);
}

void LoopbackHttpServer::route(const std::string& method, const std::string& pattern, Handler handler)
{
    std::lock_guard guard(m_lock);
    m_routes.push_back({method, std::regex(pattern), std::move(handler)});
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

std::size_t LoopbackHttpServer::bytesSent(std::size_t index) const
{
    std::lock_guard guard(m_lock);
    // An index past the recorded requests gives 0 rather than failing.
    return index < m_sent.size() ? m_sent[index] : 0;
}

std::size_t LoopbackHttpServer::bytesSent() const
{
    std::lock_guard guard(m_lock);
    std::size_t total = 0;
    for (const std::size_t sent : m_sent)
        total += sent;
    return total;
}

void LoopbackHttpServer::holdRequests(const std::string& pattern)
{
    std::lock_guard guard(m_lock);
    m_holdRequests = std::regex(pattern);
}

void LoopbackHttpServer::releaseRequests()
{
    {
        std::lock_guard guard(m_lock);
        // Clearing the pattern also frees requests already held, since their condition is that no
        // hold pattern is set.
        m_holdRequests.reset();
    }
    m_changed.notify_all();
}

void LoopbackHttpServer::holdStreams()
{
    std::lock_guard guard(m_lock);
    m_streamsHeld = true;
}

void LoopbackHttpServer::releaseStreams()
{
    {
        std::lock_guard guard(m_lock);
        m_streamsHeld = false;
    }
    m_changed.notify_all();
}

bool LoopbackHttpServer::waitUnlessStopped(std::unique_lock<std::mutex>& guard,
                                           std::optional<std::chrono::milliseconds> duration,
                                           const std::function<bool()>& done)
{
    const auto over = [&] { return m_stopping || done(); };
    if (duration)
        m_changed.wait_for(guard, *duration, over);
    else
        m_changed.wait(guard, over);
    // Only stopping gives false; a duration that runs out, as with stalls and pauses, still gives
    // true.
    return !m_stopping;
}

void LoopbackHttpServer::dispatch(const httplib::Request& in, httplib::Response& out)
{
    Request request{in.method, in.target, in.path, {}, in.headers, in.body, {}};
    for (const auto& param : in.params)
        request.params.insert(param);
    // HEAD is matched as GET, so a GET route also answers HEAD.
    const std::string method = in.method == "HEAD" ? "GET" : in.method;
    Handler handler;
    std::size_t index = 0;
    {
        std::unique_lock guard(m_lock);
        for (const Route& route : m_routes) {
            std::smatch match;
            if ((route.method.empty() || route.method == method)
                && std::regex_match(request.path, match, route.pattern)) {
                for (const auto& group : match)
                    request.matches.push_back(group.str());
                handler = route.handler;
                break;
            }
        }
        // The record is made under the same lock as the lookup, so index is the request's place in
        // both requests() and m_sent; unrouted and held requests are recorded as well.
        index = m_requests.size();
        m_requests.push_back(request);
        m_sent.push_back(0);
        if (m_holdRequests && std::regex_match(request.path, *m_holdRequests)) {
            // The condition variable releases the lock while waiting, so tests can call
            // releaseRequests; a server that stops meanwhile answers 503.
            if (!waitUnlessStopped(guard, std::nullopt, [this] { return !m_holdRequests; })) {
                out.status = 503;
                return;
            }
        }
    }
    if (!handler) {
        out.status = 404;
        return;
    }
    // The handler runs outside the lock, so it may itself call route or requests.
    const Reply reply = handler(request);
    if (reply.stall.count() > 0) {
        std::unique_lock guard(m_lock);
        // A condition that never holds makes this a timed sleep that only stopping cuts short.
        if (!waitUnlessStopped(guard, reply.stall, [] { return false; })) {
            out.status = 503;
            return;
        }
    }
    send(reply, index, out);
}

void LoopbackHttpServer::send(const Reply& reply, std::size_t index, httplib::Response& out)
{
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        out.set_header(name.c_str(), value);
    std::optional<Stream> stream = reply.stream;
    // httplib compresses a whole body but never a stream with a length: a body
    // that is encoded already goes out that way.
    const bool encoded = std::any_of(reply.headers.begin(), reply.headers.end(),
                                     [](const auto& header) { return sameName(header.first, "Content-Encoding"); });
    if (!stream && !reply.body.empty() && encoded)
        stream = Stream{reply.body, reply.body.size()};
    if (!stream) {
        // A 204 without a body gets no content at all.
        if (!reply.body.empty() || reply.status != 204)
            out.set_content(reply.body, reply.contentType.c_str());
        return;
    }
    // Shared: httplib copies the provider, the stream's head must not be.
    const auto body = std::make_shared<const Stream>(std::move(*stream));
    const auto provide = [this, body, index](std::size_t offset, httplib::DataSink& sink) {
        const Stream& s = *body;
        // Each call writes at most one piece; a piece size of 0 counts as 1, so the offset always
        // moves on.
        std::size_t end = std::min(s.length, offset + std::max<std::size_t>(s.piece, 1));
        // At or past holdAt the provider waits while streams are held; before it, the write is cut
        // short at holdAt. With holdAt 100 and piece 64: bytes 0–64, then 64–100, then the hold.
        if (s.holdAt && offset >= *s.holdAt) {
            std::unique_lock guard(m_lock);
            if (!waitUnlessStopped(guard, std::nullopt, [this] { return !m_streamsHeld; }))
                return false;
        } else if (s.holdAt) {
            end = std::min(end, *s.holdAt);
        }
        if (s.pause.count() > 0) {
            std::unique_lock guard(m_lock);
            if (!waitUnlessStopped(guard, s.pause, [] { return false; }))
                return false;
        }
        if (offset < end) {
            std::string piece(end - offset, s.filler);
            // The piece starts as filler, and whatever part of head falls within [offset, end) is
            // copied over it; with head "abc" and offset 2, only "c" is copied.
            if (offset < s.head.size())
                s.head.copy(piece.data(), std::min(piece.size(), s.head.size() - offset), offset);
            if (!sink.is_writable() || !sink.write(piece.data(), piece.size()))
                return false;
            std::lock_guard guard(m_lock);
            // Counts only bytes the sink took, under the lock because bytesSent reads from the
            // test's thread.
            m_sent[index] += piece.size();
        }
        // Only a stream without a length is ended by its provider.
        if (end >= s.length && s.chunked)
            sink.done();
        return true;
    };
    if (body->chunked)
        out.set_chunked_content_provider(reply.contentType, provide);
    else
        out.set_content_provider(
            body->length, reply.contentType,
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
}

int closedLoopbackPort()
{
    // Listening without a port lets the system pick a free one, which is closed again before its
    // number is returned.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

std::string gzipped(const std::string& bytes)
{
    QProcess gzip;
    // -c writes to standard output; -n leaves the name and time out of the header, so the same
    // input always gives the same bytes.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    if (!gzip.waitForStarted())
        return {};
    gzip.write(bytes.data(), qint64(bytes.size()));
    gzip.closeWriteChannel();
    // Waits up to 60 seconds; a time-out or a nonzero exit gives an empty string, as a failed
    // start does.
    if (!gzip.waitForFinished(60000) || gzip.exitCode() != 0)
        return {};
    return gzip.readAllStandardOutput().toStdString();
}
