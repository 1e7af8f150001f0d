/*
 * Drives the helper daemon from outside, through its Unix socket, the way a client would. Each
 * test starts a TestDaemon in its own TempDir and sends raw bytes with converse, ask or
 * openSilentClient. It then compares the exact answer line, whether the server closed the
 * connection, how long that took, and the socket node and daemon log. FailingCall makes one system
 * call fail in daemons started while it lives, so that failed starts and failed setup can be
 * checked too.
 */
#include "Framing.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Expected answers are kept without their line feed; each comparison appends "\n", because the
// daemon ends every answer with one.
const std::string missingInterfaceName = R"({"success":false,"error":"Missing interfaceName"})";
const std::string emptyStatus = R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})";
const std::string invalidRequest = R"({"success":false,"error":"Invalid request"})";

// pieces are sent one after another with converse's pause between them. endStream half-closes the
// client side after the last piece, so the server reads end of stream.
struct FramingCase {
    const char* what;
    std::vector<std::string> pieces;
    bool endStream;
    std::string answer;  // without its line feed; empty: no answer at all
};

}  // namespace

TEST(HelperServer, FramingOfOneRequest)
{
    TempDir dir;
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    // A connection carries exactly one request, ended by the first line feed or by end of stream.
    // Anything after that line feed is never parsed, so even invalid bytes there still yield the
    // first request's answer. An empty request gets no answer but is still closed.
    const FramingCase cases[] = {
        {"nothing, then the end of the stream", {}, true, ""},
        {"a bare line feed", {"\n"}, false, ""},
        {"no line feed, then the end of the stream", {R"({"command":"teardown"})"}, true, missingInterfaceName},
        {"several pieces", {R"({"comm)", R"(and":"tear)", "down\"}", "\n"}, false, missingInterfaceName},
        {"bytes after the line feed are never looked at",
         {"{\"command\":\"teardown\"}\n{\"command\":\"status\"}\n"},
         false,
         missingInterfaceName},
        {"garbage after the line feed", {"{\"command\":\"teardown\"}\n\xff\xfe not json"}, false, missingInterfaceName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = converse(daemon.socketPath(), c.pieces, c.endStream);
        ASSERT_TRUE(e.connected);
        // Every case, including those with no answer, must end with the server closing the
        // connection. A case that instead ran out converse's 10 s wait would fail here.
        EXPECT_TRUE(e.closedByServer);
        EXPECT_EQ(e.received, c.answer.empty() ? "" : c.answer + "\n");
    }
    // Those that got nothing did not stop the daemon.
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"status"})"), emptyStatus + "\n");
}

TEST(HelperServer, DispatchTable)
{
    TempDir dir;
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    // Any request that is not JSON or not an object, has no command, or names a command in the
    // wrong case or one that does not exist gets "Invalid request". So does one with a wrongly
    // typed field such as configPath 7, even on status, which does not use that field. Only after
    // that come per-command checks: a null field counts as missing, configPath must be absolute,
    // and status ignores extra fields.
    const std::pair<std::string, std::string> cases[] = {
        {R"(not json)", invalidRequest},
        {R"([])", invalidRequest},
        {R"({"interfaceName":"office"})", invalidRequest},
        {R"({"command":"UP","configPath":"/x.conf"})", invalidRequest},
        {R"({"command":"restart"})", invalidRequest},
        {R"({"command":"status","configPath":7})", invalidRequest},
        {R"({"command":"up"})", R"({"success":false,"error":"Missing configPath"})"},
        {R"({"command":"up","configPath":null})", R"({"success":false,"error":"Missing configPath"})"},
        {R"({"command":"down"})", R"({"success":false,"error":"Missing configPath"})"},
        {R"({"command":"teardown"})", missingInterfaceName},
        {R"({"command":"teardown","interfaceName":null})", missingInterfaceName},
        {R"({"command":"teardown","configPath":"/x.conf"})", missingInterfaceName},
        {R"({"command":"up","configPath":""})",
         R"({"success":false,"error":"Config file not allowed: not an absolute path"})"},
        {R"({"command":"down","configPath":"x.conf"})",
         R"({"success":false,"error":"Config file not allowed: not an absolute path"})"},
        {R"({"command":"status"})", emptyStatus},
        {R"({"command":"status","configPath":"/x.conf","extra":1})", emptyStatus},
        {R"({"command":"teardown","interfaceName":"../x"})",
         R"({"success":false,"error":"Tunnel '../x' nicht gefunden"})"},
        {R"({"command":"teardown","interfaceName":""})", R"({"success":false,"error":"Tunnel '' nicht gefunden"})"},
        {R"({"command":"teardown","interfaceName":"office"})",
         R"({"success":false,"error":"Tunnel 'office' nicht gefunden"})"},
    };
    for (const auto& [request, answer] : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(ask(daemon.socketPath(), request), answer + "\n");
    }
}

TEST(HelperServer, RequestOverTheSizeBoundIsClosedWithoutAnswer)
{
    TempDir dir;
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    const std::string head = R"({"command":"status","pad":")";
    const std::string tail = R"("})";
    // Builds a status request exactly total bytes long, not counting the line feed. head is 27
    // bytes and tail 2, so padded(100) holds 71 'p's, and total must be at least 29.
    const auto padded = [&](std::size_t total) {
        return head + std::string(total - head.size() - tail.size(), 'p') + tail;
    };
    const std::size_t max = Framing::maxRequestBytes;

    // A request of exactly maxRequestBytes plus its line feed is still answered, so the line feed
    // is not counted against the bound.
    EXPECT_EQ(converse(daemon.socketPath(), {padded(max) + "\n"}).received, emptyStatus + "\n");

    const Exchange over = converse(daemon.socketPath(), {padded(max + 1) + "\n"});
    EXPECT_TRUE(over.closedByServer);
    EXPECT_EQ(over.received, "");

    // No line feed and the stream kept open: dropped as soon as the bound is passed.
    const auto start = std::chrono::steady_clock::now();
    // 4096 bytes over the bound with no line feed and the stream left open. The 3 s check below
    // requires the server to drop it because of its size, well before converse's 5 s wait ends.
    const Exchange endless =
        converse(daemon.socketPath(), {std::string(max + 4096, 'x')}, false, std::chrono::seconds(5));
    EXPECT_TRUE(endless.closedByServer);
    EXPECT_EQ(endless.received, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HelperServer, SilentClientIsClosedAfterTheReadTimeout)
{
    TempDir dir;
    // The read timeout is lowered to 600 ms. The partial request below, with no line feed, must
    // then be closed after at least 550 ms and well before the 8 s wait.
    TestDaemon daemon(dir, {"--read-timeout-ms=600"});
    ASSERT_TRUE(daemon.started());
    const auto start = std::chrono::steady_clock::now();
    const Exchange e = converse(daemon.socketPath(), {R"({"command":"status")"}, false, std::chrono::seconds(8));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(e.closedByServer);
    EXPECT_EQ(e.received, "");
    EXPECT_GE(took, std::chrono::milliseconds(550));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(HelperServer, SlowClientsDoNotStarveStatus)
{
    TempDir dir;
    // Fewer workers than slow clients: reading a request must not take a worker.
    TestDaemon daemon(dir, {"--workers=2"});
    ASSERT_TRUE(daemon.started());
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i)
        slow.push_back(openSilentClient(daemon.socketPath(), i % 2 ? R"({"command":"st)" : ""));
    std::atomic<int> answered{0};
    std::vector<std::thread> fast;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        fast.emplace_back([&] {
            // 20 status requests run at the same time as the 40 stalled connections. All must be
            // answered within 5 s, although only two workers exist.
            if (ask(daemon.socketPath(), R"({"command":"status"})") == emptyStatus + "\n")
                ++answered;
        });
    }
    for (auto& t : fast)
        t.join();
    EXPECT_EQ(answered.load(), 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (const int fd : slow) {
        // Checked only here, after the fast requests, so that a connection which failed to open
        // shows up as a test failure.
        EXPECT_GE(fd, 0);
        ::close(fd);
    }
}

// While every connection is taken the loop takes no new one; the answer that
// frees a slot, sent and closed by a status thread, lets in the client that
// waits in the backlog.
TEST(HelperServer, AClientWaitingForASlotIsServedOnceAnAnswerFreesOne)
{
    TempDir dir;
    TestDaemon daemon(dir, {"--max-connections=4"});
    ASSERT_TRUE(daemon.started());
    const std::string request = R"({"command":"status"})";
    std::vector<int> holders;
    for (int i = 0; i < 4; ++i)
        holders.push_back(openSilentClient(daemon.socketPath(), request));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all four taken in

    std::atomic<bool> answered{false};
    Exchange waiting;
    std::thread fifth([&] {
        waiting = converse(daemon.socketPath(), {request + "\n"}, false, std::chrono::seconds(5));
        answered = true;
    });
    // After 300 ms the fifth client must still be waiting, since no slot was free for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(answered.load()) << "a fifth connection was taken while all four were";
    const auto start = std::chrono::steady_clock::now();
    for (const int fd : holders) {
        ASSERT_GE(fd, 0);
        // The line feed completes each holder's request. The daemon answers and closes those
        // connections, which frees slots for the waiting client.
        ASSERT_EQ(::send(fd, "\n", 1, MSG_NOSIGNAL), 1);
    }
    fifth.join();
    EXPECT_EQ(waiting.received, emptyStatus + "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    for (const int fd : holders)
        ::close(fd);
}

TEST(HelperServer, SigtermRemovesTheSocketAndExitsWithZero)
{
    TempDir dir;
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(exists(daemon.socketPath()));
    // terminate returns the daemon's exit status, which must be 0, and the socket node must be
    // gone afterwards.
    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_FALSE(exists(daemon.socketPath()));
}

TEST(HelperServer, StaleSocketNodeIsReplacedAndTheNodeIsOpenToAll)
{
    TempDir dir;
    // A node left by a killed earlier run: bound, then the process went away.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir / "s.sock";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // Binding creates the node, and closing the socket without listening leaves the node with
        // nothing behind it. canConnect then fails, just as after a killed run.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        ASSERT_FALSE(canConnect(path));
    }
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"status"})"), emptyStatus + "\n");
    struct stat st {};
    ASSERT_EQ(::lstat(daemon.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Mode 0666 lets any local user connect to the socket.
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_NE(daemon.log().find("[PellVeskHelper] Listening on " + daemon.socketPath() + "\n"), std::string::npos)
        << daemon.log();
}

TEST(HelperServer, SocketThatCannotBeBoundEndsWithStatusOne)
{
    TempDir dir;
    std::string log;
    // The socket path lies in a directory that does not exist, so bind fails and the daemon exits
    // with 1 after logging the error number.
    EXPECT_EQ(TestDaemon::runToExit({"--socket=" + (dir / "missing/s.sock"), "--runtime-dir=" + dir.path()}, log), 1);
    EXPECT_NE(log.find("[PellVeskHelper] Failed to bind socket: 2"), std::string::npos) << log;
}

namespace {

// One call of the daemons started meanwhile fails (tests/helper/failing).
class FailingCall {
public:
    // The variables are set in this process's environment, so any daemon started while the object
    // lives inherits the preload library and the name of the call to fail. PV_FAILING_CALLS is
    // supplied from outside this file.
    explicit FailingCall(const char* call)
    {
        ::setenv("LD_PRELOAD", PV_FAILING_CALLS, 1);
        ::setenv("PV_FAILING_CALL", call, 1);
    }
    // Unsetting the variables on destruction keeps daemons started later in the same test process
    // unaffected. That is why the scope around runToExit below is kept short.
    ~FailingCall()
    {
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("PV_FAILING_CALL");
    }
};

}  // namespace

TEST(HelperServer, ASocketWhoseModeCannotBeSetEndsTheStart)
{
    TempDir dir;
    std::string log;
    {
        const FailingCall failing("chmod");
        EXPECT_EQ(TestDaemon::runToExit({"--socket=" + (dir / "s.sock"), "--runtime-dir=" + dir.path()}, log), 1);
    }
    EXPECT_NE(log.find("[PellVeskHelper] Failed to set socket permissions: 30\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Listening on"), std::string::npos) << log;
    // A failed start must not leave the bound node behind, so no "Listening on" line is logged and
    // no node remains.
    EXPECT_FALSE(exists(dir / "s.sock")) << "the node outlived the failed start";
}

// Without a bound on the send, a worker would wait for ever on a client that
// does not read: the answer then goes out only as far as it fits at once.
TEST(HelperServer, AnAnswerWhoseSendCannotBeBoundedIsStillSent)
{
    TempDir dir;
    // The object lives until the end of the test, and the daemon is started after it, so every
    // answer this daemon sends goes out without a send bound.
    const FailingCall failing("sndtimeo");
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"teardown","interfaceName":"office"})"),
              R"({"success":false,"error":"Tunnel 'office' nicht gefunden"})"
              "\n");
    EXPECT_NE(daemon.log().find("[PellVeskHelper] Cannot bound the sending of an answer: 92\n"), std::string::npos)
        << daemon.log();
}
