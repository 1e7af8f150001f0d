/*
 * Tests reading tunnel figures over userspace UAPI sockets. UapiStatus::figuresFrom parses a get
 * answer into a TunnelStatus. UapiStatus::readAll connects to INTERFACE.sock in a folder, sends
 * "get=1\n\n" and reads within a time and a byte bound. FakeUapiServer plays well- and
 * badly-behaved tunnels, FullBacklog provides a listener whose queue is full, and TrustedNodes
 * remembers vetted nodes; the last test checks that a replaced node loses that trust. A node is
 * refused before any connection when it or its folder could have been put there by another user.
 */
#include "FakeUapiServer.h"
#include "FileIo.h"
#include "TempDir.h"
#include "UapiStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Behaviour = FakeUapiServer::Behaviour;
// The uid given to sockets and folders so that they belong to another user.
constexpr uid_t nobody = 65534;

std::chrono::milliseconds since(Clock::time_point start)
{
    // Elapsed time since start, rounded down to whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// One tunnel asked the way the status collector asks them all.
std::optional<TunnelStatus> readOne(const std::string& folder, const std::string& interface)
{
    // Uses the readAll overload that takes plain names, the way the collector asks.
    const auto all = UapiStatus::readAll(folder, {interface});
    const auto found = all.find(interface);
    // No entry means readAll took no figures for that interface.
    if (found == all.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

// figuresFrom gives nullopt unless errno=0 ends the answer and every line before it is key=value.
TEST(UapiAnswer, FiguresAreTakenAndNothingElse)
{
    struct Case {
        const char* what;
        std::string answer;
        std::optional<TunnelStatus> expected;
    };
    // The errno=0 line and the empty line that end a good answer.
    const std::string end = "errno=0\n\n";
    // Traces: the three peers sum to 100+5+1=106 and 200+7+1=208, and 1700000000 is the newest
    // handshake. In the handshake case only the +9 line raises the value; the other forms leave it
    // lower or unparsed. Counters that do not parse count as 0, and INT64_MAX plus INT64_MAX
    // saturates at INT64_MAX.
    const Case cases[] = {
        {"one peer", FakeUapiServer::typicalAnswer({{"1700000000", "100", "200"}}), TunnelStatus{1700000000, 100, 200}},
        {"no peers", "private_key=abc\nlisten_port=51820\n" + end, TunnelStatus{}},
        {"peers summed, the newest handshake",
         FakeUapiServer::typicalAnswer({{"1700000000", "100", "200"}, {"0", "5", "7"}, {"", "1", "1"}}),
         TunnelStatus{1700000000, 106, 208}},
        {"errno not 0", "private_key=abc\nerrno=22\n\n", std::nullopt},
        {"an empty line before errno", "rx_bytes=5\n\nerrno=0\n\n", std::nullopt},
        {"cut off before errno", "rx_bytes=5\ntx_bytes=6\n", std::nullopt},
        {"a line that is no key=value", "rx_bytes=5\ngarbage\n" + end, std::nullopt},
        {"nothing at all", "", std::nullopt},
        {"lines after errno are not looked at", "rx_bytes=5\nerrno=0\n\nrx_bytes=9\n", TunnelStatus{0, 5, 0}},
        {"errno without its line feed at the end of the stream", "tx_bytes=3\nerrno=0", TunnelStatus{0, 0, 3}},
        // Numbers are read as wg's outputs were: sign and digits in the signed 64-bit range.
        {"handshake forms",
         "last_handshake_time_sec=+9\nlast_handshake_time_sec=-5\nlast_handshake_time_sec= 12\n"
         "last_handshake_time_sec=9223372036854775808\nlast_handshake_time_sec=soon\n"
             + end,
         TunnelStatus{9, 0, 0}},
        {"counters that do not parse count as 0", "rx_bytes=x\nrx_bytes=4\ntx_bytes=18446744073709551615\n" + end,
         TunnelStatus{0, 4, 0}},
        {"sums saturate", "rx_bytes=9223372036854775807\nrx_bytes=9223372036854775807\ntx_bytes=1\n" + end,
         TunnelStatus{0, INT64_MAX, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // std::optional equality, so a nullopt result matches only a nullopt expectation.
        EXPECT_EQ(UapiStatus::figuresFrom(c.answer), c.expected);
    }
}

// Sockets and folders of the user running the tests count as root's would.
class UapiSocket : public ::testing::Test {
protected:
    std::string folder() const { return dir.path(); }
    // The socket path readAll derives from an interface name.
    std::string node(const std::string& interface) const { return dir / (interface + ".sock"); }

    TempDir dir;  // root's, 0755
};

// The newer handshake is 1700000100; the sums are 100+1=101 and 200+2=202.
TEST_F(UapiSocket, AsksWithGetAndReadsTheAnswer)
{
    FakeUapiServer server(node("wg0"), Behaviour::answer,
                          FakeUapiServer::typicalAnswer({{"1700000000", "100", "200"}, {"1700000100", "1", "2"}}));
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(readOne(folder(), "wg0"), (TunnelStatus{1700000100, 101, 202}));
    // The request is exactly "get=1" followed by an empty line.
    EXPECT_EQ(server.lastRequest(), "get=1\n\n");
}

TEST_F(UapiSocket, AnUnhelpfulTunnelCostsOnlyItsBound)
{
    // 400 peers make the answer longer than the byte bound, so even a well-formed answer gives no
    // figures.
    const std::string longAnswer =
        FakeUapiServer::typicalAnswer(std::vector<FakeUapiServer::Peer>(400, {"1", "1", "1"}));
    // Guards the premise of the last case below.
    ASSERT_GT(longAnswer.size(), 64u * 1024);
    struct Case {
        const char* what;
        Behaviour behaviour;
        std::string answer;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // A stalling or trickling server is cut off by the time bound of about a second, hence at
    // least 950 ms and under 2 s. Flooding and oversized answers are stopped by the byte bound
    // well before that.
    const Case cases[] = {
        {"says errno 22", Behaviour::answer, "errno=22\n\n", std::chrono::milliseconds(0),
         std::chrono::milliseconds(900)},
        {"never answers", Behaviour::stall, "", std::chrono::milliseconds(950), std::chrono::milliseconds(2000)},
        {"answers slowly without end", Behaviour::trickle, "", std::chrono::milliseconds(950),
         std::chrono::milliseconds(2000)},
        // The byte bound ends these long before the second is up.
        {"floods", Behaviour::flood, "", std::chrono::milliseconds(0), std::chrono::milliseconds(900)},
        {"a well-formed answer over 64 KiB", Behaviour::answer, longAnswer, std::chrono::milliseconds(0),
         std::chrono::milliseconds(900)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUapiServer server(node("wg1"), c.behaviour, c.answer);
        ASSERT_TRUE(server.listening());
        const auto start = Clock::now();
        EXPECT_EQ(readOne(folder(), "wg1"), std::nullopt);
        const auto took = since(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        // Exactly one connection: readAll does not retry a failed tunnel.
        EXPECT_EQ(server.connections(), 1);
    }
}

TEST_F(UapiSocket, SocketsSomeoneElseCouldHavePutThereAreNotAsked)
{
    // chown to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give sockets and folders to another user";
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t nodeOwner;
    };
    const Case cases[] = {
        {"the socket belongs to another user", 0755, 0, nobody},
        {"the folder is group-writable", 0775, 0, 0},
        {"the folder is writable by others", 0757, 0, 0},
        {"the folder is world-writable and sticky, like /tmp", 01777, 0, 0},
        {"the folder belongs to another user", 0755, nobody, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh subfolder, f0, f1 and so on, so earlier modes and owners do not
        // carry over.
        const std::string sub = dir / ("f" + std::to_string(n++));
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        FakeUapiServer server(sub + "/wg0.sock", Behaviour::answer, FakeUapiServer::typicalAnswer({{"1", "2", "3"}}));
        ASSERT_TRUE(server.listening());
        // Ownership and mode change only after the server is listening, so the node exists and
        // answers. Refusal must therefore come from the checks alone.
        ASSERT_EQ(::chown((sub + "/wg0.sock").c_str(), c.nodeOwner, c.nodeOwner), 0);
        ASSERT_EQ(::chown(sub.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        EXPECT_EQ(readOne(sub, "wg0"), std::nullopt);
        // Zero connections: the node is refused before any connect.
        EXPECT_EQ(server.connections(), 0);
    }

    // A link to a good socket, a plain file, nothing, a name that climbs out.
    FakeUapiServer good(node("good"), Behaviour::answer, FakeUapiServer::typicalAnswer({{"1", "2", "3"}}));
    ASSERT_TRUE(good.listening());
    ASSERT_EQ(::symlink(node("good").c_str(), node("link").c_str()), 0);
    writeFile(node("plain"), "errno=0\n\n", 0600);
    for (const std::string& interface :
         std::vector<std::string>{"link", "plain", "missing", "../" + dir.path().substr(5) + "/good"}) {
        SCOPED_TRACE(interface);
        EXPECT_EQ(readOne(folder(), interface), std::nullopt);
    }
    // None of the four names reached the good server.
    EXPECT_EQ(good.connections(), 0);
    // Asked by its own name, the same server answers, which shows the refusals above came from the
    // names.
    EXPECT_EQ(readOne(folder(), "good"), (TunnelStatus{1, 2, 3}));
}

namespace {

// A tunnel's socket whose backlog is full: nothing more gets in until it
// takes the waiting connections, which it does after `busy` (never when
// `busy` is zero); then it answers whoever asks.
class FullBacklog {
public:
    // The listener is made with a backlog of 0. Then up to 16 non-blocking connects fill the queue
    // until one fails with EAGAIN, and full() reports whether that happened.
    FullBacklog(const std::string& path, std::chrono::milliseconds busy)
        : m_path(path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must fit in sun_path together with its terminating NUL, which is copied too.
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(m_listener, 0) != 0)
            return;
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                m_full = errno == EAGAIN;
                break;
            }
            // Connected fillers are kept open to hold the queue full.
            m_fillers.push_back(fd);
        }
        // Without busy, no thread is started and the listener never accepts.
        if (busy.count() > 0)
            m_thread = std::thread([this, busy] { serveAfter(busy); });
    }
    // Stops and joins the thread before closing the descriptors it uses, then removes the node.
    ~FullBacklog()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }
    bool full() const { return m_full; }

private:
    // Sleeps through busy, then accepts in a loop. The 50 ms poll lets m_stop be seen between
    // connections.
    void serveAfter(std::chrono::milliseconds busy)
    {
        std::this_thread::sleep_for(busy);
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::string request;
            char buffer[64];
            pollfd c{fd, POLLIN, 0};
            // The fillers never say anything; the one that asks, does.
            while (request.find("\n\n") == std::string::npos && ::poll(&c, 1, 100) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // Only an exact get request receives the answer {7, 8, 9}.
            if (request == "get=1\n\n") {
                const std::string answer = FakeUapiServer::typicalAnswer({{"7", "8", "9"}});
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
                [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    std::string m_path;
    int m_listener = -1;
    std::vector<int> m_fillers;
    bool m_full = false;
    // Atomic, because the destructor writes it while serveAfter reads it on the other thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// A connect that finds the backlog full waits for room within the tunnel's
// bound, while the other tunnels are asked as usual.
TEST_F(UapiSocket, AFullBacklogIsWaitedOutWithinTheBound)
{
    // A well-behaved tunnel asked in the same call, which must answer whichever way wg2 goes.
    FakeUapiServer other(node("other"), Behaviour::answer, FakeUapiServer::typicalAnswer({{"1", "2", "3"}}));
    ASSERT_TRUE(other.listening());
    struct Case {
        const char* what;
        std::chrono::milliseconds busy;
        std::optional<TunnelStatus> expected;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // With room after 300 ms, the connect waits and then gets {7, 8, 9}; at least 250 ms shows the
    // wait happened. With no room, the one-second bound ends the attempt and wg2 has no entry.
    const Case cases[] = {
        {"room after 300 ms", std::chrono::milliseconds(300), TunnelStatus{7, 8, 9}, std::chrono::milliseconds(250),
         std::chrono::milliseconds(950)},
        {"never room", std::chrono::milliseconds(0), std::nullopt, std::chrono::milliseconds(950),
         std::chrono::milliseconds(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FullBacklog full(node("wg2"), c.busy);
        // The test means nothing unless the queue really is full.
        ASSERT_TRUE(full.full());
        const auto start = Clock::now();
        const auto all = UapiStatus::readAll(folder(), {"other", "wg2"});
        const auto took = since(start);
        const auto found = all.find("wg2");
        EXPECT_EQ(found != all.end() ? std::optional(found->second) : std::nullopt, c.expected);
        // other has {1, 2, 3} in both cases.
        EXPECT_EQ(all.count("other") ? std::optional(all.at("other")) : std::nullopt, (TunnelStatus{1, 2, 3}));
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
}

namespace {

// The inode of a node as the folder's listing gives it, the way the status
// collector passes it on; 0 when the listing has no such name.
ino_t listedInode(const std::string& folder, const std::string& name)
{
    // A listing that fails counts as empty, so the result is then 0.
    for (const auto& entry : listFolderEntries(folder).value_or(std::vector<FolderEntry>{})) {
        if (entry.name == name)
            return entry.inode;
    }
    return 0;
}

}  // namespace

// A node once found trusted is known again only while it and its folder are
// unchanged. One replaced under the same name is looked at afresh: refused
// when someone else could have put it there, asked when it is good again;
// also when the inode passed is that of the old node (a listing taken just
// before the swap) and when the swap leaves the folder's modification time
// as it was.
TEST_F(UapiSocket, AReplacedSocketInheritsNoTrust)
{
    // The stillness time given to TrustedNodes. The 150 ms sleep below exceeds it, so the good
    // node is remembered.
    const std::chrono::milliseconds still(50);
    const auto goodAnswer = FakeUapiServer::typicalAnswer({{"1", "2", "3"}});
    const auto newAnswer = FakeUapiServer::typicalAnswer({{"4", "5", "6"}});
    struct Case {
        const char* what;
        bool needsRoot;
        // Puts a replacement at node, or a link to elsewhere, and returns any server so that it
        // stays alive through the check.
        std::function<std::unique_ptr<FakeUapiServer>(const std::string& node, const std::string& elsewhere)> replace;
        std::optional<TunnelStatus> expected;
    };
    const auto server = [&](const std::string& path) {
        auto s = std::make_unique<FakeUapiServer>(path, Behaviour::answer, newAnswer);
        EXPECT_TRUE(s->listening());
        return s;
    };
    const Case cases[] = {
        {"by a socket of another user", true,
         [&](const std::string& node, const std::string&) {
             auto s = server(node);
             EXPECT_EQ(::chown(node.c_str(), nobody, nobody), 0);
             return s;
         },
         std::nullopt},
        {"by a link to a good socket elsewhere", false,
         [&](const std::string& node, const std::string& elsewhere) {
             auto s = server(elsewhere);
             EXPECT_EQ(::symlink(elsewhere.c_str(), node.c_str()), 0);
             return s;
         },
         std::nullopt},
        {"by a plain file", false,
         [&](const std::string& node, const std::string&) {
             writeFile(node, "errno=0\n\n", 0600);
             return std::unique_ptr<FakeUapiServer>();
         },
         std::nullopt},
        {"by a good socket", false, [&](const std::string& node, const std::string&) { return server(node); },
         TunnelStatus{4, 5, 6}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case runs four ways: with the fresh or the old inode passed, and with or without
        // the folder's times restored.
        for (const bool oldInode : {false, true}) {
            for (const bool keepModified : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (oldInode ? ", old inode passed" : "")
                             + (keepModified ? ", modification time put back" : ""));
                // Only the case that chowns to another user needs root; the rest still run.
                if (c.needsRoot && ::geteuid() != 0)
                    continue;  // only root can give a socket to another user
                // A fresh folder per run, r0, r1 and so on, so trust from one run cannot reach
                // another.
                const std::string sub = dir / ("r" + std::to_string(n++));
                ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
                const std::string node = sub + "/wg0.sock";
                auto good = std::make_unique<FakeUapiServer>(node, Behaviour::answer, goodAnswer);
                ASSERT_TRUE(good->listening());
                std::this_thread::sleep_for(still * 3);  // the folder has been still: the node is remembered

                UapiStatus::TrustedNodes nodes(still);
                const ino_t before = listedInode(sub, "wg0.sock");
                ASSERT_NE(before, 0u);
                for (int i = 0; i < 2; ++i) {
                    // Two reads with the same nodes; both must be answered, giving two
                    // connections.
                    const auto all = UapiStatus::readAll(sub, {{"wg0", before}}, nodes);
                    ASSERT_EQ(all.count("wg0"), 1u);
                    EXPECT_EQ(all.at("wg0"), (TunnelStatus{1, 2, 3}));
                }
                EXPECT_EQ(good->connections(), 2);

                struct stat folderBefore {};
                ASSERT_EQ(::stat(sub.c_str(), &folderBefore), 0);
                good.reset();  // its node goes with it
                // The elsewhere path uses n after its increment, so each run gets its own name.
                const auto replacement = c.replace(node, dir / ("elsewhere" + std::to_string(n) + ".sock"));
                if (keepModified) {
                    // Restores the folder's access and modification times, so that the swap cannot
                    // be spotted through the folder's modification time.
                    const timespec times[2] = {folderBefore.st_atim, folderBefore.st_mtim};
                    ASSERT_EQ(::utimensat(AT_FDCWD, sub.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
                }
                // The old inode mimics a listing taken just before the swap.
                const ino_t inode = oldInode ? before : listedInode(sub, "wg0.sock");
                const auto all = UapiStatus::readAll(sub, {{"wg0", inode}}, nodes);
                const auto found = all.find("wg0");
                EXPECT_EQ(found != all.end() ? std::optional(found->second) : std::nullopt, c.expected);
                // A refused replacement that has a server must not have been connected to at all.
                if (replacement && !c.expected) {
                    EXPECT_EQ(replacement->connections(), 0);
                }
            }
        }
    }
}
