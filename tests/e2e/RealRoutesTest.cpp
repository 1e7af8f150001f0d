#include "Command.h"
#include "Framing.h"
#include "HelperResponse.h"
#include "PrivateSystemPlaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The built daemon and the real wg-quick on a machine of the test's own (its
// own mount, PID and network namespaces). Root and another account each have
// a full-route tunnel up, with its firewall-mark rules and its own routing
// table; a third account's file then tries to reach them through FwMark,
// Table and ListenPort. Nothing of the first two may change.
namespace {

PrivateSystemPlaces::Plan privatePlan()
{
    PrivateSystemPlaces::Plan plan;
    plan.emptied.push_back("/home");
    return plan;
}

const bool inPrivatePlaces = PrivateSystemPlaces::enter(privatePlan());

constexpr uid_t otherAccount = 4242;
constexpr uid_t attacker = 65534;

std::string shellOutput(const std::string& script)
{
    std::string out;
    runShell(script, &out);
    return out;
}

// Everything of the routing that a tunnel's up or its clean-up could change,
// and where a packet to the internet goes.
std::string routing()
{
    return shellOutput(
        "ip -4 rule show; ip -6 rule show; ip -4 route show table all; ip -6 route show table all; "
        "ip -4 route get 192.0.2.1; wg show all fwmark; wg show all listen-port");
}

class RealRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inPrivatePlaces)
            GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        for (const char* tool : {"wg-quick", "wg", "wireguard-go", "ip", "nft"}) {
            if (runShell(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        }
        m_armed = true;
        std::string folder = "/home/pv-routes-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        ASSERT_EQ(runShell("ip link set lo up"), 0);
        m_helperPid = startBackground({PV_HELPER_BINARY, "--allow-uid=" + std::to_string(otherAccount),
                                       "--allow-uid=" + std::to_string(attacker)},
                                      m_dir + "/helper.log");
        ASSERT_GT(m_helperPid, 0);
        ASSERT_TRUE(waitForListener(Framing::socketPath)) << readAll(m_dir + "/helper.log");
    }

    void TearDown() override
    {
        if (!m_armed)
            return;
        for (const char* name : {"pvattack", "pvother", "pvroot"})
            runShell(std::string("wg-quick down ") + m_dir + "/" + name + ".conf >/dev/null 2>&1");
        if (m_helperPid > 0) {
            ::kill(m_helperPid, SIGTERM);
            ::waitpid(m_helperPid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // A tunnel's file of `owner`: a key of its own, then the lines.
    std::string writeConfig(const std::string& name, const std::string& lines, uid_t owner) const
    {
        std::string key;
        EXPECT_EQ(runShell("wg genkey", &key), 0);
        const std::string path = m_dir + "/" + name + ".conf";
        std::ofstream(path, std::ios::trunc) << "[Interface]\nPrivateKey = " + firstLine(key) + "\n" + lines;
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }

    std::string fullRoute(const std::string& address, const std::string& more = std::string()) const
    {
        std::string peer;
        EXPECT_EQ(runShell("wg genkey | wg pubkey", &peer), 0);
        return "Address = " + address + "\n" + more + "[Peer]\nPublicKey = " + firstLine(peer)
               + "\nAllowedIPs = 0.0.0.0/0\n";
    }

    std::string ask(uid_t peer, const std::string& command, const std::string& path) const
    {
        return exchangeAsUser(peer, Framing::socketPath,
                              R"({"command":")" + command + R"(","configPath":")" + path + "\"}\n");
    }

    std::string m_dir;
    pid_t m_helperPid = -1;
    bool m_armed = false;
};

}  // namespace

TEST_F(RealRoutes, AUsersFileReachesNoOtherTunnelsRulesTablesOrPorts)
{
    for (const auto& [name, owner, address] :
         {std::tuple{"pvroot", uid_t{0}, "10.81.0.1/24"}, std::tuple{"pvother", otherAccount, "10.82.0.1/24"}}) {
        const auto up =
            HelperResponse::decode(firstLine(ask(owner, "up", writeConfig(name, fullRoute(address), owner))));
        ASSERT_TRUE(up);
        ASSERT_TRUE(up->success) << name << ": " << up->error.value_or("") << readAll(m_dir + "/helper.log");
    }
    const std::string before = routing();
    // Both tunnels' marks and tables are there to be reached.
    ASSERT_NE(before.find("lookup 51820"), std::string::npos) << before;
    ASSERT_NE(before.find("lookup 51821"), std::string::npos) << before;

    struct Case {
        const char* what;
        std::string more;  // [Interface] lines of the attacker's full-route tunnel
        const char* key;
    };
    const Case cases[] = {
        {"root's mark: the failed up's clean-up would delete root's rules", "FwMark = 51820\n", "FwMark"},
        {"the other account's mark, spelt the way only wg reads it", "Fw Mark = 51821\n", "FwMark"},
        {"root's table", "Table = 51820\n", "Table"},
        {"the local table", "Table = local\n", "Table"},
        {"a port of root's name server", "ListenPort = 53\n", "ListenPort"},
        {"a number that wg wraps to 53", "ListenPort = 65589\n", "ListenPort"},
        {"a service name", "ListenPort = ntp\n", "ListenPort"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"up", "down"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            const std::string answer =
                ask(attacker, command, writeConfig("pvattack", fullRoute("10.83.0.1/24", c.more), attacker));
            EXPECT_EQ(answer, "{\"success\":false,\"error\":\"Config file not allowed: a setting only root may make ("
                                  + std::string(c.key) + ")\"}\n");
            EXPECT_EQ(routing(), before);
            EXPECT_NE(runShell("ip link show dev pvattack >/dev/null 2>&1"), 0);
        }
    }

    // The same account's plain full-route tunnel comes up beside the others,
    // with a table of its own, and goes again; the others' marks, rules and
    // tables stay. (wg-quick's down takes every "suppress_prefixlength 0"
    // rule of the main table with it, the others' too: not compared here.)
    const std::string plain = writeConfig("pvattack", fullRoute("10.83.0.1/24"), attacker);
    const auto up = HelperResponse::decode(firstLine(ask(attacker, "up", plain)));
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->success) << up->error.value_or("");
    EXPECT_NE(routing().find("lookup 51822"), std::string::npos) << routing();
    const auto down = HelperResponse::decode(firstLine(ask(attacker, "down", plain)));
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->success) << down->error.value_or("");
    const auto withoutSuppressRules = [](const std::string& text) {
        std::string kept;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (line.find("suppress_prefixlength 0") == std::string::npos)
                kept += line + "\n";
            at = end + 1;
        }
        return kept;
    };
    EXPECT_EQ(withoutSuppressRules(routing()), withoutSuppressRules(before));
}
