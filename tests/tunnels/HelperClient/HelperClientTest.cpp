#include "Async.h"
#include "HelperClient.h"
#include "HelperClientTestAccess.h"
#include "SocketTestServer.h"
#include "StuckListener.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto readLine = &SocketTestServer::readLine;
constexpr auto writeAll = &SocketTestServer::writeAll;

// A stand-in helper on a temporary socket, serving each connection with the
// given behaviour.
class FakeHelper {
public:
    using Behaviour = SocketTestServer::Serve;

    explicit FakeHelper(Behaviour behaviour)
        : m_server(m_dir.path().toStdString() + "/helper.sock", std::move(behaviour))
    {
        EXPECT_TRUE(m_server.listening());
    }
    const std::string& path() const { return m_server.path(); }

private:
    QTemporaryDir m_dir;
    SocketTestServer m_server;
};

HelperRequest statusRequest()
{
    return HelperRequest{HelperRequest::Command::status, {}, {}};
}

// The exchange as the application runs it: awaited on this thread's event loop.
HelperClient::Exchange awaited(const HelperClient& client, HelperRequest request)
{
    return QCoro::waitFor(client.exchange(std::move(request)));
}

// Both ways of running one exchange, which must agree: awaited, as the
// application runs it, and through the blocking call that other suites use.
HelperClient::Exchange bothWays(const HelperClient& client, const HelperRequest& request)
{
    const HelperClient::Exchange blocking = HelperClientTestAccess::exchangeSync(client, request);
    const HelperClient::Exchange result = awaited(client, request);
    EXPECT_EQ(result.response, blocking.response);
    EXPECT_EQ(result.unreachable, blocking.unreachable);
    return result;
}

HelperResponse exchange(const FakeHelper::Behaviour& behaviour, HelperRequest request = statusRequest())
{
    FakeHelper helper(behaviour);
    return bothWays(HelperClient(helper.path()), request).response;
}

// Counts the turns of this thread's event loop while it is in use.
class LoopTicks {
public:
    LoopTicks()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start(10);
    }
    int count() const { return m_ticks; }

private:
    QTimer m_timer;
    int m_ticks = 0;
};

TEST(HelperClient, NoSocketNodeOrNoListenerIsUnreachable)
{
    QTemporaryDir dir;
    const std::string missing = dir.path().toStdString() + "/none.sock";
    const HelperResponse none = bothWays(HelperClient(missing), statusRequest()).response;
    EXPECT_EQ(none, HelperResponse::failure(HelperClient::unreachableText));

    // A node left behind by a helper that is gone.
    const std::string stale = dir.path().toStdString() + "/stale.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    const HelperResponse gone = bothWays(HelperClient(stale), statusRequest()).response;
    EXPECT_EQ(gone, HelperResponse::failure(HelperClient::unreachableText));

    // Both count as a helper that cannot be reached, and neither accepts.
    EXPECT_TRUE(bothWays(HelperClient(missing), statusRequest()).unreachable);
    EXPECT_TRUE(bothWays(HelperClient(stale), statusRequest()).unreachable);
    EXPECT_FALSE(HelperClient::acceptsConnections(missing, 500ms));
    EXPECT_FALSE(HelperClient::acceptsConnections(stale, 500ms));
}

TEST(HelperClient, AcceptsConnectionsSendsNothing)
{
    std::atomic<int> connections{0};
    std::atomic<bool> sawBytes{false};
    std::atomic<bool> readDone{false};
    FakeHelper helper([&](int fd) {
        ++connections;
        char c;
        if (::read(fd, &c, 1) == 1)
            sawBytes = true;
        readDone = true;  // the client closed (or sent a byte)
    });
    EXPECT_TRUE(HelperClient::acceptsConnections(helper.path(), 500ms));
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!readDone && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(readDone);
    EXPECT_EQ(connections.load(), 1);
    EXPECT_FALSE(sawBytes);
}

TEST(HelperClient, SocketCreationFailure)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = 0;  // no new descriptor can be had
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // The exchange runs up to its first wait when it is called, so it meets
    // the limit there; the wait for its end comes once the limit is back
    // (the sanitizers' own checks need descriptors too).
    QCoro::Task<HelperClient::Exchange> exchange = HelperClient("/nonexistent.sock").exchange(statusRequest());
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(QCoro::waitFor(exchange).response, HelperResponse::failure("Socket creation failed"));
}

TEST(HelperClient, RequestThatCannotBeEncoded)
{
    std::atomic<bool> sawBytes{false};
    const auto response = exchange(
        [&](int fd) {
            char c;
            if (::read(fd, &c, 1) == 1)
                sawBytes = true;
        },
        HelperRequest{HelperRequest::Command::up, std::string("/bad\xff.conf"), {}});
    EXPECT_EQ(response, HelperResponse::failure("Encoding failed"));
    EXPECT_FALSE(sawBytes);
}

TEST(HelperClient, PeerGoneBeforeTheWriteIsAWriteFailureNotASignal)
{
    // Larger than the socket buffer, so the write is still under way when the
    // helper hangs up; SIGPIPE would end this test process.
    HelperRequest big{HelperRequest::Command::up, std::string(4 * 1024 * 1024, 'a'), {}};
    const auto response = exchange([](int) { std::this_thread::sleep_for(50ms); }, big);
    EXPECT_EQ(response, HelperResponse::failure("Write failed"));
}

struct AnswerCase {
    const char* name;
    std::vector<std::string> pieces;  // written one after the other, then the helper closes
    HelperResponse expected;
    bool unreachable = false;  // the helper went away before any answer
};

HelperResponse ok(std::string output)
{
    HelperResponse r;
    r.success = true;
    r.output = std::move(output);
    return r;
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreAssembledUpToTheFirstLineFeed)
{
    const auto& c = GetParam();
    // Each of the two exchanges is served on a thread of its own.
    std::mutex requestLock;
    std::string request;
    FakeHelper helper([&](int fd) {
        std::string line = readLine(fd);
        {
            std::lock_guard lock(requestLock);
            request = std::move(line);
        }
        for (const auto& piece : c.pieces) {
            writeAll(fd, piece);
            std::this_thread::sleep_for(5ms);
        }
    });
    const HelperClient::Exchange result = bothWays(HelperClient(helper.path()), statusRequest());
    std::lock_guard lock(requestLock);
    EXPECT_EQ(request, R"({"command":"status"})");
    EXPECT_EQ(result.response, c.expected);
    EXPECT_EQ(result.unreachable, c.unreachable);
}

const std::string longText(10000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    ::testing::Values(
        AnswerCase{"closesWithoutAnswer", {}, HelperResponse::failure(HelperClient::invalidResponseText), true},
        AnswerCase{"bareLineFeed", {"\n"}, HelperResponse::failure(HelperClient::invalidResponseText)},
        AnswerCase{"notJson", {"hello\n"}, HelperResponse::failure(HelperClient::invalidResponseText)},
        AnswerCase{
            "missingSuccess", {"{\"output\":\"x\"}\n"}, HelperResponse::failure(HelperClient::invalidResponseText)},
        AnswerCase{"stringExitCode",
                   {"{\"success\":true,\"exitCode\":\"0\"}\n"},
                   HelperResponse::failure(HelperClient::invalidResponseText)},
        AnswerCase{"helperFailurePassedThrough",
                   {"{\"success\":false,\"error\":\"Missing configPath\"}\n"},
                   HelperResponse::failure("Missing configPath")},
        AnswerCase{"inPieces", {"{\"succ", "ess\":true,\"out", "put\":\"hi\"}\n"}, ok("hi")},
        AnswerCase{
            "bytesAfterLineFeed", {"{\"success\":true,\"output\":\"hi\"}\n{\"success\":false}garbage"}, ok("hi")},
        AnswerCase{"noLineFeedThenEnd", {"{\"success\":true,\"output\":\"hi\"}"}, ok("hi")},
        AnswerCase{"longerThanOneBuffer", {"{\"success\":true,\"output\":\"" + longText + "\"}\n"}, ok(longText)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelperClient, HelperThatNeverAnswersRunsIntoTheBound)
{
    std::atomic<bool> release{false};
    FakeHelper helper([&](int fd) {
        readLine(fd);
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    const HelperClient slowClient(helper.path(), 200ms);
    const auto started = std::chrono::steady_clock::now();
    const HelperClient::Exchange blocking = HelperClientTestAccess::exchangeSync(slowClient, statusRequest());
    // The bound is a timer's, which may fire up to 5 % early (and was seen
    // at 189.8 ms on a loaded machine).
    EXPECT_GE(std::chrono::steady_clock::now() - started, 180ms);

    QElapsedTimer took;
    took.start();
    LoopTicks ticks;
    const HelperClient::Exchange result = awaited(slowClient, statusRequest());
    EXPECT_GE(took.elapsed(), 190);
    EXPECT_GE(ticks.count(), 5);  // the thread went on with other work meanwhile
    release = true;
    for (const auto& r : {blocking, result}) {
        EXPECT_EQ(r.response, HelperResponse::failure(HelperClient::invalidResponseText));
        EXPECT_FALSE(r.unreachable);  // slow, not gone
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HelperClient, HelperWhoseBacklogIsFullIsWaitedForUpToTheConnectBound)
{
    // Alive but accepting nobody: the connect waits for its bound, then the
    // helper counts as not reachable, yet not as gone.
    QTemporaryDir dir;
    StuckListener stuck(dir.path() + "/stuck.sock");
    ASSERT_TRUE(stuck.full());
    QElapsedTimer took;
    took.start();
    LoopTicks ticks;
    const HelperClient::Exchange result =
        awaited(HelperClient(dir.path().toStdString() + "/stuck.sock"), statusRequest());
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(HelperClient::connectTimeout).count();
    EXPECT_GE(took.elapsed(), bound - 50);
    EXPECT_LT(took.elapsed(), bound + 2000);
    EXPECT_GE(ticks.count(), 100);  // never blocked while it waited
    EXPECT_EQ(result.response, HelperResponse::failure(HelperClient::unreachableText));
    EXPECT_FALSE(result.unreachable);
}

TEST(HelperClient, AnswerThatNeverEndsItsLineIsCutAtTheCap)
{
    // A stream of bytes without a line feed, until the client hangs up.
    FakeHelper helper([&](int fd) {
        readLine(fd);
        const std::string chunk(64 * 1024, 'x');
        while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    const HelperClient::Exchange result = bothWays(HelperClient(helper.path()), statusRequest());
    EXPECT_EQ(result.response, HelperResponse::failure(HelperClient::invalidResponseText));
    EXPECT_FALSE(result.unreachable);
}

TEST(HelperClient, LineFeedAfterTheCapComesTooLate)
{
    // A line that only ends once it is longer than the cap, the line feed in a
    // write of its own after a pause; one just inside the cap is still read.
    const std::string head = "{\"success\":true,\"output\":\"";
    const auto line = [&head](std::size_t length) {
        return [&head, length](int fd) {
            readLine(fd);
            writeAll(fd, head + std::string(length - head.size() - 2, 'y') + "\"}");
            std::this_thread::sleep_for(20ms);
            writeAll(fd, "\n");
        };
    };
    EXPECT_EQ(exchange(line(HelperClient::maxAnswerBytes + 1)),
              HelperResponse::failure(HelperClient::invalidResponseText));
    const HelperResponse inside = exchange(line(HelperClient::maxAnswerBytes));
    EXPECT_TRUE(inside.success);
    ASSERT_TRUE(inside.output);
    EXPECT_EQ(inside.output->size(), HelperClient::maxAnswerBytes - head.size() - 2);
}

TEST(HelperClient, OverlappingCallsEachGetTheirOwnAnswer)
{
    // The first connection of each round is held until that round's second
    // one has been answered.
    std::atomic<int> firstsSeen{0};
    std::atomic<int> secondsServed{0};
    FakeHelper helper([&](int fd) {
        const std::string line = readLine(fd);
        const bool first = line.find("first") != std::string::npos;
        if (first) {
            const int round = ++firstsSeen;
            while (secondsServed.load() < round)
                std::this_thread::sleep_for(1ms);
            // Time for the client to read the second answer on its own: when
            // both are waiting at once, the loop may hand over the first one
            // first (seen on a loaded machine).
            std::this_thread::sleep_for(200ms);
        }
        writeAll(fd, std::string("{\"success\":true,\"output\":\"") + (first ? "first" : "second") + "\"}\n");
        if (!first)
            ++secondsServed;
    });
    const HelperClient client(helper.path());
    HelperResponse a, b;
    std::thread slow([&] {
        a = HelperClientTestAccess::sendSync(client, HelperRequest{HelperRequest::Command::up, "first", {}});
    });
    std::this_thread::sleep_for(20ms);
    b = HelperClientTestAccess::sendSync(client, HelperRequest{HelperRequest::Command::up, "second", {}});
    slow.join();
    EXPECT_EQ(a, ok("first"));
    EXPECT_EQ(b, ok("second"));

    // The same two awaited on one thread: the second finishes while the first waits.
    std::vector<std::string> order;
    // Locals, not temporaries, in the coroutines: see Async.h about GCC 12.
    auto ask = [&](const char* name) -> QCoro::Task<HelperResponse> {
        QCoro::Task<HelperResponse> sending = client.send(HelperRequest{HelperRequest::Command::up, name, {}});
        HelperResponse r = co_await sending;
        order.emplace_back(name);
        co_return r;
    };
    QCoro::Task<HelperResponse> firstTask = ask("first");
    QCoro::Task<HelperResponse> secondTask = ask("second");
    EXPECT_EQ(QCoro::waitFor(std::move(firstTask)), ok("first"));
    EXPECT_EQ(QCoro::waitFor(std::move(secondTask)), ok("second"));
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST(HelperClient, ExchangeRunsOnTheCallingThreadWithoutBlockingIt)
{
    // The helper takes its time; meanwhile the caller's event loop keeps
    // turning, and the answer comes back on the caller's thread.
    std::atomic<bool> asked{false};
    FakeHelper helper([&](int fd) {
        readLine(fd);
        asked = true;
        std::this_thread::sleep_for(300ms);
        writeAll(fd, "{\"success\":true,\"output\":\"async\"}\n");
    });
    const HelperClient client(helper.path());
    const auto caller = std::this_thread::get_id();
    std::thread::id resumedOn;
    int ticksWhenAnswered = -1;
    LoopTicks ticks;
    QElapsedTimer took;
    took.start();
    auto task = [&]() -> QCoro::Task<HelperResponse> {
        QCoro::Task<HelperResponse> sending = client.send(statusRequest());
        HelperResponse r = co_await sending;
        resumedOn = std::this_thread::get_id();
        ticksWhenAnswered = ticks.count();
        co_return r;
    };
    int poolBusyMeanwhile = -1;
    QTimer::singleShot(150, [&] { poolBusyMeanwhile = Async::workerPool().activeThreadCount(); });
    QCoro::Task<HelperResponse> pending = task();
    EXPECT_LT(took.elapsed(), 100);  // the call itself returned at once
    EXPECT_EQ(QCoro::waitFor(std::move(pending)), ok("async"));
    EXPECT_TRUE(asked);
    EXPECT_GE(took.elapsed(), 290);
    EXPECT_EQ(resumedOn, caller);
    EXPECT_GE(ticksWhenAnswered, 10);  // timers fired while the helper was silent
    EXPECT_EQ(poolBusyMeanwhile, 0);   // no worker thread held the connection
}

}  // namespace
