#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// A web server on 127.0.0.1 (a port the system picks) for tests that stand in
// for a web service. The test sets routes; every request that reaches the
// server is recorded as it arrived, routed or not, and answered with what the
// route's handler returns. Nothing of it waits longer than the server lives:
// stopping ends every stall, pause and hold.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        // As sent, still percent-encoded.
        std::string target;
        // Decoded, without the query.
        std::string path;
        std::multimap<std::string, std::string> params;
        // Also carries httplib's REMOTE_ADDR, REMOTE_PORT, LOCAL_ADDR, LOCAL_PORT.
        httplib::Headers headers;
        std::string body;
        // The route's pattern matched against path: [0] the whole path, then its groups.
        std::vector<std::string> matches;

        // The first value of the header, any case; empty when it was not sent.
        std::string header(const std::string& name) const;
    };

    // A body sent piece by piece, for answers that are large, slow or cut off:
    // `head`, then `filler` up to `length` bytes, made as it goes out.
    struct Stream {
        std::string head;
        std::size_t length = 0;
        char filler = ' ';
        // Bytes per write, and the pause before each.
        std::size_t piece = 64 * 1024;
        std::chrono::milliseconds pause{0};
        // Without a Content-Length: chunked, as a server may send it.
        bool chunked = false;
        // Sends this many bytes, then waits while streams are held (see holdStreams).
        std::optional<std::size_t> holdAt;
    };

    struct Reply {
        int status = 200;
        // Sent whole; httplib compresses it (brotli or gzip, as the client
        // accepts) when the type is one it compresses, unless the reply names
        // its own Content-Encoding: then the bytes go out as they are.
        std::string body;
        std::string contentType = "application/json";
        std::multimap<std::string, std::string> headers;
        // Wait this long before answering (or until the server stops).
        std::chrono::milliseconds stall{0};
        // When set, the body is this stream and `body` is not sent.
        std::optional<Stream> stream;
    };

    using Handler = std::function<Reply(const Request&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    // http://127.0.0.1:PORT
    std::string origin() const;
    // origin() followed by path.
    QUrl url(const QString& path = QString()) const;

    // Requests go to the first route, in the order set, whose method is
    // `method` (any when empty; HEAD counts as GET) and whose pattern matches
    // the whole path. Without one they are answered 404.
    void route(const std::string& method, const std::string& pattern, Handler handler);
    void route(const std::string& pattern, Handler handler) { route({}, pattern, std::move(handler)); }

    // Every request so far, in the order they arrived.
    std::vector<Request> requests() const;
    // Bytes the connection took of the streamed body of requests()[index];
    // without an index, of every stream so far.
    std::size_t bytesSent(std::size_t index) const;
    std::size_t bytesSent() const;

    // Requests whose path matches `pattern` wait before their handler runs
    // until releaseRequests(); they are recorded as they arrive.
    void holdRequests(const std::string& pattern);
    void releaseRequests();
    // Streams that reach their holdAt wait there until releaseStreams(); held
    // is how a server starts, holdStreams() holds them again.
    void holdStreams();
    void releaseStreams();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };

    void dispatch(const httplib::Request& in, httplib::Response& out);
    void send(const Reply& reply, std::size_t index, httplib::Response& out);
    // Waits until `done` holds, the time is up or the server stops; false when it stops.
    bool waitUnlessStopped(std::unique_lock<std::mutex>& guard, std::optional<std::chrono::milliseconds> duration,
                           const std::function<bool()>& done);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<Route> m_routes;
    std::vector<Request> m_requests;
    std::vector<std::size_t> m_sent;
    std::optional<std::regex> m_holdRequests;
    bool m_streamsHeld = true;
};

// A port on 127.0.0.1 on which nothing listens (it did a moment ago).
int closedLoopbackPort();

// `bytes` as a gzip stream (made by gzip(1)), for answers sent with their
// own Content-Encoding; empty when gzip fails.
std::string gzipped(const std::string& bytes);
