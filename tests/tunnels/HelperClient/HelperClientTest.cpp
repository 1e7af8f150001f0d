#include "HelperClient.h"
#include "HelperClientTestAccess.h"
#include "SocketTestServer.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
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

HelperResponse exchange(const FakeHelper::Behaviour& behaviour, HelperRequest request = statusRequest())
{
    FakeHelper helper(behaviour);
    return HelperClientTestAccess::sendSync(HelperClient(helper.path()), request);
}

TEST(HelperClient, NoSocketNodeOrNoListenerIsUnreachable)
{
    QTemporaryDir dir;
    const std::string missing = dir.path().toStdString() + "/none.sock";
    const HelperResponse none = HelperClientTestAccess::sendSync(HelperClient(missing), statusRequest());
    EXPECT_EQ(none, HelperResponse::failure(HelperClient::unreachableText));

    // A node left behind by a helper that is gone.
    const std::string stale = dir.path().toStdString() + "/stale.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    const HelperResponse gone = HelperClientTestAccess::sendSync(HelperClient(stale), statusRequest());
    EXPECT_EQ(gone, HelperResponse::failure(HelperClient::unreachableText));

    // Both count as a helper that cannot be reached, and neither accepts.
    EXPECT_TRUE(HelperClientTestAccess::exchangeSync(HelperClient(missing), statusRequest()).unreachable);
    EXPECT_TRUE(HelperClientTestAccess::exchangeSync(HelperClient(stale), statusRequest()).unreachable);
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
    const auto response = HelperClientTestAccess::sendSync(HelperClient("/nonexistent.sock"), statusRequest());
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(response, HelperResponse::failure("Socket creation failed"));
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
    std::string request;
    FakeHelper helper([&](int fd) {
        request = readLine(fd);
        for (const auto& piece : c.pieces) {
            writeAll(fd, piece);
            std::this_thread::sleep_for(5ms);
        }
    });
    const HelperClient::Exchange result =
        HelperClientTestAccess::exchangeSync(HelperClient(helper.path()), statusRequest());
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
    const auto started = std::chrono::steady_clock::now();
    const auto response = HelperClientTestAccess::sendSync(HelperClient(helper.path(), 200ms), statusRequest());
    const HelperClient slowClient(helper.path(), 200ms);
    EXPECT_FALSE(HelperClientTestAccess::exchangeSync(slowClient, statusRequest()).unreachable);  // slow, not gone
    release = true;
    EXPECT_EQ(response, HelperResponse::failure(HelperClient::invalidResponseText));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HelperClient, OverlappingCallsEachGetTheirOwnAnswer)
{
    // The first connection is held until the second one has been answered.
    std::atomic<int> served{0};
    FakeHelper helper([&](int fd) {
        const std::string line = readLine(fd);
        const bool first = line.find("first") != std::string::npos;
        if (first) {
            while (served.load() == 0)
                std::this_thread::sleep_for(1ms);
        }
        writeAll(fd, std::string("{\"success\":true,\"output\":\"") + (first ? "first" : "second") + "\"}\n");
        ++served;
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
}

TEST(HelperClient, SendRunsOffTheCallingThreadAndResumesOnIt)
{
    std::atomic<std::thread::id> servedOn{};
    FakeHelper helper([&](int fd) {
        readLine(fd);
        writeAll(fd, "{\"success\":true,\"output\":\"async\"}\n");
    });
    const HelperClient client(helper.path());
    const auto caller = std::this_thread::get_id();
    std::thread::id resumedOn;
    auto task = [&]() -> QCoro::Task<HelperResponse> {
        auto r = co_await client.send(statusRequest());
        resumedOn = std::this_thread::get_id();
        co_return r;
    };
    EXPECT_EQ(QCoro::waitFor(task()), ok("async"));
    EXPECT_EQ(resumedOn, caller);
}

}  // namespace
