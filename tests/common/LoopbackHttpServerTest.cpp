/*
 * Tests the loopback HTTP test server, mostly through httplib clients and once through Qt's
 * network stack. Each test registers routes whose handlers turn a recorded Request into a Reply,
 * then sends requests. It checks both the answers and the server's own record of requests and
 * per-request byte counts. Routes are tried in the order they were added, unmatched paths get 404,
 * and hold and release calls make matching requests or streams wait. The last tests own the server
 * through a unique_ptr, so they can destroy it while a request still waits on it.
 */
#include "LoopbackHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

namespace {

// Builds a client for the server's loopback port. The 20-second read limit is long enough for the
// held and trickled replies below, yet finite, so a server that never answers fails the test
// instead of hanging it.
httplib::Client clientOf(const LoopbackHttpServer& server)
{
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(20, 0);
    // What arrives, as it was sent.
    client.set_decompress(false);
    return client;
}

// Polls done every 2 ms until it returns true or limit passes, and returns whether it succeeded.
// Tests assert on the result, so a condition that never comes fails instead of hanging. The
// predicate may sleep or keep state between calls, as the stalled-count check does.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = 10s)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

TEST(LoopbackHttpServer, ListensOnLoopbackOnly)
{
    LoopbackHttpServer server;
    EXPECT_GT(server.port(), 0);
    // origin is scheme, host and port with no trailing slash, so url appends path and query
    // exactly as given.
    EXPECT_EQ(server.origin(), "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.url(QStringLiteral("/a?b=1")).toString().toStdString(), server.origin() + "/a?b=1");
    server.route(".*", [](const Request& request) { return Reply{200, request.header("LOCAL_ADDR"), "text/plain"}; });
    auto client = clientOf(server);
    const auto answer = client.Get("/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "127.0.0.1");
}

TEST(LoopbackHttpServer, RoutesInOrderAndRecordsEveryRequest)
{
    LoopbackHttpServer server;
    // The GET-only route comes first, so a GET to /files/... takes it and the general /files route
    // below gets the other methods. matches holds the whole decoded path first, then each capture
    // group.
    server.route("GET", R"(/files/(.*))", [](const Request& request) {
        return Reply{200, "file " + request.matches[1], "text/plain"};
    });
    server.route(R"(/files/.*)", [](const Request& request) {
        return Reply{201, "any " + request.method, "text/plain"};
    });
    // \d+ leaves /later/x without a route, so it falls to 404.
    server.route(R"(/later/(\d+))", [](const Request&) { return Reply{204}; });
    auto client = clientOf(server);

    // The target carries a percent-encoded space, a repeated parameter and a percent-encoded
    // non-ASCII value. This checks that path and params are decoded while target stays raw.
    const auto get = client.Get("/files/a%20b?x=1&x=2&y=%C3%A4", {{"X-Test", "one"}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, "file a b");
    const auto post = client.Post("/files/a", "payload", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 201);
    EXPECT_EQ(post->body, "any POST");
    const auto empty = client.Delete("/later/7");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_TRUE(empty->body.empty());
    // None of these match: /later/x fails \d+, / matches no pattern, and /files lacks the slash
    // that /files/.* needs. Each is still recorded, so requests() reaches 6: 3 routed plus 3
    // unrouted.
    for (const char* path : {"/later/x", "/", "/files"}) {
        const auto unrouted = client.Get(path);
        ASSERT_TRUE(unrouted);
        EXPECT_EQ(unrouted->status, 404) << path;
    }

    const std::vector<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/files/a%20b?x=1&x=2&y=%C3%A4");
    EXPECT_EQ(requests[0].path, "/files/a b");
    // params is a multimap, so both x values survive in order, and the value arrives as decoded
    // raw bytes.
    const std::multimap<std::string, std::string> params{{"x", "1"}, {"x", "2"}, {"y", "\xC3\xA4"}};
    EXPECT_EQ(requests[0].params, params);
    // Header lookup ignores case, and an absent header gives an empty string.
    EXPECT_EQ(requests[0].header("x-test"), "one");
    EXPECT_EQ(requests[0].header("X-Absent"), "");
    EXPECT_EQ(requests[0].matches, (std::vector<std::string>{"/files/a b", "a b"}));
    EXPECT_EQ(requests[1].body, "payload");
    // A pattern with no capture groups still records the whole match as matches[0]. Index 3, the
    // first unrouted request, keeps its path but has no matches.
    EXPECT_EQ(requests[1].matches, std::vector<std::string>{"/files/a"});
    EXPECT_EQ(requests[3].path, "/later/x");
    EXPECT_TRUE(requests[3].matches.empty());
}

TEST(LoopbackHttpServer, HeadersStatusAndRedirects)
{
    LoopbackHttpServer server;
    server.route("/moved", [](const Request&) {
        // The fourth Reply field is a header list. Repeating X-Two checks that both values go out,
        // rather than the second replacing the first.
        return Reply{302, "", "text/plain", {{"Location", "/elsewhere"}, {"X-Two", "a"}, {"X-Two", "b"}}};
    });
    auto client = clientOf(server);
    const auto answer = client.Get("/moved");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->get_header_value("Location"), "/elsewhere");
    EXPECT_EQ(answer->get_header_value_count("X-Two"), 2u);
    // httplib does not follow redirects unless told to, so exactly one recorded request shows the
    // 302 ended the exchange.
    EXPECT_EQ(server.requests().size(), 1u) << "the client did not follow";
}

// A client that accepts brotli gets a JSON body brotli-encoded, as from a real
// service; one that names its own encoding sends its bytes untouched.
TEST(LoopbackHttpServer, ContentEncoding)
{
    // 4000 blanks make the JSON compressible enough that a brotli body must come out shorter than
    // the original.
    const std::string json = R"({"tickets":[)" + std::string(4000, ' ') + "]}";
    // Stands in for bytes a service encoded itself.
    const std::string packed = "\x1f\x8b\x08 not really gzip " + json;
    LoopbackHttpServer server;
    server.route("/plain", [&](const Request&) { return Reply{200, json}; });
    server.route("/packed", [&](const Request&) {
        return Reply{200, packed, "application/json", {{"content-encoding", "gzip"}}};
    });
    auto client = clientOf(server);

    // A client that lists br in Accept-Encoding gets br. The next request sends no Accept-Encoding
    // and gets the JSON byte for byte.
    const auto plain = client.Get("/plain", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "br");
    EXPECT_LT(plain->body.size(), json.size());
    const auto identity = client.Get("/plain");
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->has_header("Content-Encoding"));
    EXPECT_EQ(identity->body, json);

    // The handler already set content-encoding (lowercase). The server must not encode again or
    // add a second Content-Encoding header, which the count of 1 and the identical body both
    // check.
    const auto given = client.Get("/packed", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->get_header_value_count("Content-Encoding"), 1u);
    EXPECT_EQ(given->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(given->body, packed);
}

// The program's own network stack asks for brotli, and gets it.
TEST(LoopbackHttpServer, AQtClientGetsJsonBrotliEncoded)
{
    const std::string json = R"({"tickets":[)" + std::string(4000, ' ') + "]}";
    LoopbackHttpServer server;
    server.route(".*", [&](const Request&) { return Reply{200, json}; });
    // The manager chooses its own Accept-Encoding. The checks below expect it to list br, the raw
    // header to read br, and readAll to hand back the decoded JSON.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server.url(QStringLiteral("/list")))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The 10-second single shot ends the loop if finished never fires. isFinished then fails the
    // test instead of letting it hang.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->rawHeader("Content-Encoding"), QByteArray("br"));
    EXPECT_EQ(reply->readAll().toStdString(), json);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].header("Accept-Encoding").find("br"), std::string::npos);
}

TEST(LoopbackHttpServer, StreamsWithAndWithoutALengthAndCountsWhatWentOut)
{
    LoopbackHttpServer server;
    // A Stream sends its leading text, then the fill character up to the total in the second
    // field. Here that is 5 bytes of "head:" plus 204795 dots, 204800 bytes in all; below, "ab"
    // plus three 'z' makes 5.
    LoopbackHttpServer::Stream sized{"head:", 200 * 1024, '.', 1000};
    LoopbackHttpServer::Stream chunked{"ab", 5, 'z', 2};
    // With chunked set, the reply drops Content-Length and uses chunked transfer encoding, as the
    // checks after it confirm.
    chunked.chunked = true;
    server.route("/sized", [&](const Request&) { return Reply{200, "", "application/octet-stream", {}, 0ms, sized}; });
    server.route("/chunked",
                 [&](const Request&) { return Reply{200, "", "application/octet-stream", {}, 0ms, chunked}; });
    auto client = clientOf(server);

    const auto whole = client.Get("/sized");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(200 * 1024));
    EXPECT_EQ(whole->body, "head:" + std::string(200 * 1024 - 5, '.'));
    const auto pieces = client.Get("/chunked");
    ASSERT_TRUE(pieces);
    EXPECT_FALSE(pieces->has_header("Content-Length"));
    EXPECT_EQ(pieces->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(pieces->body, "abzzz");
    // bytesSent(i) counts body bytes sent for the i-th recorded request, and with no argument it
    // sums them all: 204800 + 5.
    EXPECT_EQ(server.bytesSent(0), 200u * 1024);
    EXPECT_EQ(server.bytesSent(1), 5u);
    EXPECT_EQ(server.bytesSent(), 200u * 1024 + 5);

    // A client that stops reading leaves the count short.
    const std::size_t large = 256u * 1024 * 1024;
    server.route("/large", [&](const Request&) {
        return Reply{200, "", "application/octet-stream", {}, 0ms, LoopbackHttpServer::Stream{"", large}};
    });
    std::size_t received = 0;
    // The content receiver returns false after 1 MiB, which aborts the download. The Get result is
    // ignored because only the server's count matters here.
    client.Get("/large", [&](const char*, std::size_t length) {
        received += length;
        return received < 1024 * 1024;
    });
    std::size_t last = 0;
    // Waits until two samples 20 ms apart show the same nonzero count for request 2. last carries
    // the previous sample between calls.
    EXPECT_TRUE(waitFor([&] {
        const std::size_t now = server.bytesSent(2);
        const bool still = now == last && now > 0;
        last = now;
        std::this_thread::sleep_for(20ms);
        return still;
    }));
    EXPECT_GT(server.bytesSent(2), 0u);
    // Less than half of 256 MiB shows the count reflects what actually went out, not the planned
    // size.
    EXPECT_LT(server.bytesSent(2), large / 2);
}

TEST(LoopbackHttpServer, TricklesWithAPauseBeforeEachPiece)
{
    LoopbackHttpServer server;
    // Five one-byte pieces, each with a 100 ms pause before it, take at least 500 ms.
    LoopbackHttpServer::Stream trickle{"", 5, 'x', 1, 100ms};
    server.route(".*", [&](const Request&) { return Reply{200, "", "application/octet-stream", {}, 0ms, trickle}; });
    auto client = clientOf(server);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = client.Get("/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "xxxxx");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
}

TEST(LoopbackHttpServer, HeldRequestsAndStreamsWaitUntilReleased)
{
    LoopbackHttpServer server;
    std::atomic<int> handled{0};
    LoopbackHttpServer::Stream held{"0123456789", 10, ' ', 4};
    // While streams are held, this stream stops after exactly 6 of its 10 bytes, which the loop
    // below waits for through bytesSent.
    held.holdAt = 6;
    server.route("/query", [&](const Request&) {
        ++handled;
        return Reply{200, "answer", "text/plain"};
    });
    server.route("/package", [&](const Request&) { return Reply{200, "", "application/zip", {}, 0ms, held}; });

    // holdRequests takes a path pattern. /qu.* catches /query but not /package-not, which must
    // still get its 404 while /query waits.
    server.holdRequests("/qu.*");
    // The held request runs on its own thread because Get blocks until the server lets it through.
    auto query = std::async(std::launch::async, [&] { return clientOf(server).Get("/query"); });
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; })) << "a held request is recorded as it arrives";
    // The 100 ms gives a wrongly released request time to reach its handler before handled and the
    // future are checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(query.wait_for(0ms), std::future_status::timeout);
    const auto other = clientOf(server).Get("/package-not");
    ASSERT_TRUE(other) << "only matching paths wait";
    EXPECT_EQ(other->status, 404);
    server.releaseRequests();
    ASSERT_EQ(query.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(query.get()->body, "answer");
    EXPECT_EQ(handled.load(), 1);

    // Two rounds check that the server can hold streams again after releaseStreams. index is read
    // before the download starts, so bytesSent looks at the new request.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        server.holdStreams();
        const std::size_t index = server.requests().size();
        auto download = std::async(std::launch::async, [&] { return clientOf(server).Get("/package"); });
        ASSERT_TRUE(waitFor([&] { return server.bytesSent(index) == 6; }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.bytesSent(index), 6u) << "nothing past the hold";
        EXPECT_EQ(download.wait_for(0ms), std::future_status::timeout);
        server.releaseStreams();
        ASSERT_EQ(download.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(download.get()->body, "0123456789");
    }
}

// Whatever waits on the server, its end ends the wait.
TEST(LoopbackHttpServer, StoppingEndsStallsHoldsAndPauses)
{
    // Each kind of wait would last 60 s unless ended: a stall, a request held and never released,
    // a stream held at byte 1, and a 60 s pause before each piece.
    for (const char* what : {"stall", "held request", "held stream", "pause"}) {
        SCOPED_TRACE(what);
        auto server = std::make_unique<LoopbackHttpServer>();
        LoopbackHttpServer::Stream stream{"abc", 3, ' ', 1, std::string(what) == "pause" ? 60s : 0ms};
        if (std::string(what) == "held stream")
            stream.holdAt = 1;
        server->route(".*", [&](const Request&) {
            Reply reply{200, "late", "text/plain"};
            if (std::string(what) == "stall")
                reply.stall = 60s;
            else
                reply.stream = stream;
            return reply;
        });
        if (std::string(what) == "held request")
            server->holdRequests(".*");
        const int port = server->port();
        // The client gets the port by value and a 60 s read limit, longer than the 10 s allowed. A
        // prompt end must therefore come from the server going away, not from a client timeout.
        auto asked = std::async(std::launch::async, [port] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60, 0);
            return client.Get("/");
        });
        ASSERT_TRUE(waitFor([&] { return server->requests().size() == 1; }));
        std::this_thread::sleep_for(50ms);
        const auto started = std::chrono::steady_clock::now();
        // Destroying the server must end every kind of wait within 10 s.
        server.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        ASSERT_EQ(asked.wait_for(10s), std::future_status::ready);
        const auto answer = asked.get();
        // A failed Get, a non-200 status or a partial body all pass. Only a complete answer would
        // mean the wait ran its course instead of being cut short.
        EXPECT_FALSE(answer && answer->status == 200 && (answer->body == "abc" || answer->body == "late"));
    }
}

TEST(LoopbackHttpServer, ClosedLoopbackPortRefuses)
{
    // The test expects no listener on this port, so the connection is refused and Get returns an
    // empty result within the 2 s connect limit.
    const int port = closedLoopbackPort();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    EXPECT_FALSE(client.Get("/"));
}
