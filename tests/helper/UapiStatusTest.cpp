#include "FakeUapiServer.h"
#include "TempDir.h"
#include "UapiStatus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Behaviour = FakeUapiServer::Behaviour;
constexpr uid_t nobody = 65534;

std::chrono::milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// One tunnel asked the way the status collector asks them all.
std::optional<TunnelStatus> readOne(const std::string& folder, const std::string& interface)
{
    const auto all = UapiStatus::readAll(folder, {interface});
    const auto found = all.find(interface);
    if (found == all.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

TEST(UapiAnswer, FiguresAreTakenAndNothingElse)
{
    struct Case {
        const char* what;
        std::string answer;
        std::optional<TunnelStatus> expected;
    };
    const std::string end = "errno=0\n\n";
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
         "last_handshake_time_sec=9223372036854775808\nlast_handshake_time_sec=soon\n" + end,
         TunnelStatus{9, 0, 0}},
        {"counters that do not parse count as 0", "rx_bytes=x\nrx_bytes=4\ntx_bytes=18446744073709551615\n" + end,
         TunnelStatus{0, 4, 0}},
        {"sums saturate",
         "rx_bytes=9223372036854775807\nrx_bytes=9223372036854775807\ntx_bytes=1\n" + end,
         TunnelStatus{0, INT64_MAX, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UapiStatus::figuresFrom(c.answer), c.expected);
    }
}

// Sockets and folders of the user running the tests count as root's would.
class UapiSocket : public ::testing::Test {
protected:
    std::string folder() const { return dir.path(); }
    std::string node(const std::string& interface) const { return dir / (interface + ".sock"); }

    TempDir dir;  // root's, 0755
};

TEST_F(UapiSocket, AsksWithGetAndReadsTheAnswer)
{
    FakeUapiServer server(node("wg0"), Behaviour::answer,
                          FakeUapiServer::typicalAnswer({{"1700000000", "100", "200"}, {"1700000100", "1", "2"}}));
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(readOne(folder(), "wg0"), (TunnelStatus{1700000100, 101, 202}));
    EXPECT_EQ(server.lastRequest(), "get=1\n\n");
}

TEST_F(UapiSocket, AnUnhelpfulTunnelCostsOnlyItsBound)
{
    const std::string longAnswer = FakeUapiServer::typicalAnswer(std::vector<FakeUapiServer::Peer>(400, {"1", "1", "1"}));
    ASSERT_GT(longAnswer.size(), 64u * 1024);
    struct Case {
        const char* what;
        Behaviour behaviour;
        std::string answer;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    const Case cases[] = {
        {"says errno 22", Behaviour::answer, "errno=22\n\n", std::chrono::milliseconds(0), std::chrono::milliseconds(900)},
        {"never answers", Behaviour::stall, "", std::chrono::milliseconds(950), std::chrono::milliseconds(2000)},
        {"answers slowly without end", Behaviour::trickle, "", std::chrono::milliseconds(950), std::chrono::milliseconds(2000)},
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
        EXPECT_EQ(server.connections(), 1);
    }
}

TEST_F(UapiSocket, SocketsSomeoneElseCouldHavePutThereAreNotAsked)
{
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
        const std::string sub = dir / ("f" + std::to_string(n++));
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        FakeUapiServer server(sub + "/wg0.sock", Behaviour::answer, FakeUapiServer::typicalAnswer({{"1", "2", "3"}}));
        ASSERT_TRUE(server.listening());
        ASSERT_EQ(::chown((sub + "/wg0.sock").c_str(), c.nodeOwner, c.nodeOwner), 0);
        ASSERT_EQ(::chown(sub.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        EXPECT_EQ(readOne(sub, "wg0"), std::nullopt);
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
    EXPECT_EQ(good.connections(), 0);
    EXPECT_EQ(readOne(folder(), "good"), (TunnelStatus{1, 2, 3}));
}
