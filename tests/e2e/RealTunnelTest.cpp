#include "Command.h"
#include "Framing.h"
#include "HelperClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Two network namespaces joined by a veth pair: the built daemon runs in A
// with a private /run/wireguard, the other peer is brought up by hand in B.
// Nothing is created in the machine's own network namespace.
namespace {

const std::string nsA = "pv-e2e-a";
const std::string nsB = "pv-e2e-b";
const std::string tunnel = "pvtest";
const std::string leftOver = "pvleft";
const char* const madeRunWireguardMark = "/run/pv-e2e-made-run-wireguard";

bool canConnect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::string missingTool()
{
    for (const char* tool : {"wg-quick", "wg", "wireguard-go", "ip", "unshare", "nsenter", "ping", "mount"}) {
        if (runShell(std::string("command -v ") + tool + " >/dev/null") != 0)
            return tool;
    }
    return std::string();
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class RealTunnel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: creates network namespaces and WireGuard interfaces";
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        if (const auto tool = missingTool(); !tool.empty())
            GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        if (canConnect(Framing::socketPath))
            GTEST_SKIP() << "a helper already serves " << Framing::socketPath << "; stop it to run this test";
        m_armed = true;
        removeLeftovers();

        std::string folder = "/tmp/pv-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        if (::access("/run/wireguard", F_OK) != 0) {
            // A mount point only; nothing lands in it. The mark lets a later
            // run remove it when this one is killed before its clean-up.
            ASSERT_EQ(::mkdir("/run/wireguard", 0755), 0);
            std::ofstream(madeRunWireguardMark) << "made by the PellVesk end-to-end test\n";
            m_madeRunWireguard = true;
        }
        ASSERT_NO_FATAL_FAILURE(makeNamespaces());
        ASSERT_NO_FATAL_FAILURE(writeConfigurations());
        ASSERT_NO_FATAL_FAILURE(startPeerB());
        ASSERT_NO_FATAL_FAILURE(startHelper());
    }

    void TearDown() override
    {
        if (!m_armed)
            return;
        stopHelper();
        removeNamespaces();
        if (m_madeRunWireguard && ::rmdir("/run/wireguard") == 0)
            ::unlink(madeRunWireguardMark);
        if (m_helperPid > 0 || m_startedHelper)
            if (exists(Framing::socketPath) && !canConnect(Framing::socketPath))
                ::unlink(Framing::socketPath);
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }

    static bool exists(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

    static std::string inNs(const std::string& ns, const std::string& script)
    {
        return "ip netns exec " + ns + " " + script;
    }

    void makeNamespaces()
    {
        ASSERT_EQ(runCommand({"ip", "netns", "add", nsA}), 0);
        ASSERT_EQ(runCommand({"ip", "netns", "add", nsB}), 0);
        // Both ends are created straight inside the namespaces.
        ASSERT_EQ(runCommand({"ip", "link", "add", "pve2e-a", "netns", nsA, "type", "veth", "peer", "name", "pve2e-b",
                              "netns", nsB}),
                  0);
        for (const auto& [ns, dev, address] : {std::tuple{nsA, "pve2e-a", "10.77.0.1/24"},
                                               std::tuple{nsB, "pve2e-b", "10.77.0.2/24"}}) {
            ASSERT_EQ(runCommand({"ip", "-n", ns, "addr", "add", address, "dev", dev}), 0);
            ASSERT_EQ(runCommand({"ip", "-n", ns, "link", "set", dev, "up"}), 0);
            ASSERT_EQ(runCommand({"ip", "-n", ns, "link", "set", "lo", "up"}), 0);
        }
    }

    static std::string key(const std::string& command)
    {
        std::string out;
        EXPECT_EQ(runShell(command, &out), 0);
        return firstLine(out);
    }

    void writeConfigurations()
    {
        const std::string privA = key("wg genkey");
        const std::string privB = key("wg genkey");
        const std::string pubA = key("echo " + privA + " | wg pubkey");
        const std::string pubB = key("echo " + privB + " | wg pubkey");
        ASSERT_FALSE(pubA.empty() || pubB.empty());
        m_configA = m_dir + "/" + tunnel + ".conf";
        m_configB = m_dir + "/pvpeer.conf";
        writeConfig(m_configA, "[Interface]\nPrivateKey = " + privA + "\nAddress = 10.78.0.1/24\nListenPort = 51820\n\n"
                               "[Peer]\nPublicKey = " + pubB + "\nAllowedIPs = 10.78.0.2/32\nEndpoint = 10.77.0.2:51821\n");
        writeConfig(m_configB, "[Interface]\nPrivateKey = " + privB + "\nAddress = 10.78.0.2/24\nListenPort = 51821\n\n"
                               "[Peer]\nPublicKey = " + pubA + "\nAllowedIPs = 10.78.0.1/32\nEndpoint = 10.77.0.1:51820\n");
    }

    static void writeConfig(const std::string& path, const std::string& text)
    {
        std::ofstream(path) << text;
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }

    // B's userspace socket lives on a tmpfs of B's own mount namespace, which
    // stays as long as B's wireguard-go runs.
    void startPeerB()
    {
        const std::string script = "mount -t tmpfs -o mode=0755 pv-e2e /run/wireguard && wg-quick up " + m_configB;
        ASSERT_EQ(runShell(inNs(nsB, "unshare -m --propagation private sh -c '" + script + "'") + " >>" + m_dir
                           + "/peer.log 2>&1"),
                  0)
            << log("peer.log");
    }

    void startHelper()
    {
        const std::string script = "mount -t tmpfs -o mode=0755 pv-e2e /run/wireguard && exec " PV_HELPER_BINARY;
        m_helperPid = startBackground({"ip", "netns", "exec", nsA, "unshare", "-m", "--propagation", "private", "sh",
                                       "-c", script},
                                      m_dir + "/helper.log");
        ASSERT_GT(m_helperPid, 0);
        m_startedHelper = true;
        ASSERT_TRUE(waitFor([] { return canConnect(Framing::socketPath); }, std::chrono::seconds(10)))
            << log("helper.log");
    }

    // SIGTERM first: the daemon removes its socket and ends with status 0.
    int stopHelper()
    {
        if (m_helperPid <= 0)
            return -1;
        ::kill(m_helperPid, SIGTERM);
        int status = 0;
        pid_t rc = 0;
        waitFor([&] { return (rc = ::waitpid(m_helperPid, &status, WNOHANG)) != 0; }, std::chrono::seconds(5));
        if (rc == 0) {
            ::kill(m_helperPid, SIGKILL);
            ::waitpid(m_helperPid, &status, 0);
        }
        m_helperPid = -1;
        return rc > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What a run killed before its clean-up left (its daemon got SIGTERM then).
    static void removeLeftovers()
    {
        removeNamespaces();
        if (::access(madeRunWireguardMark, F_OK) == 0 && ::rmdir("/run/wireguard") == 0)
            ::unlink(madeRunWireguardMark);
        runShell("rm -rf /tmp/pv-e2e-??????");
    }

    // Ends everything still running inside (wireguard-go daemons), then the namespaces.
    static void removeNamespaces()
    {
        for (const auto& ns : {nsA, nsB}) {
            if (runShell("ip netns list | grep -qw " + ns) != 0)
                continue;
            runShell("for p in $(ip netns pids " + ns + "); do kill -9 $p; done");
            runCommand({"ip", "netns", "del", ns});
        }
    }

    std::string log(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    HelperResponse status() const { return m_client.sendSync({HelperRequest::Command::status, {}, {}}); }
    bool lists(const std::string& name) const
    {
        const auto r = status();
        return r.activeTunnels && std::find(r.activeTunnels->begin(), r.activeTunnels->end(), name) != r.activeTunnels->end();
    }

    HelperClient m_client;
    std::string m_dir;
    std::string m_configA;
    std::string m_configB;
    pid_t m_helperPid = -1;
    bool m_armed = false;
    bool m_startedHelper = false;
    bool m_madeRunWireguard = false;
};

}  // namespace

TEST_F(RealTunnel, UpStatusDownAndTeardownThroughTheHelper)
{
    const HelperResponse up = m_client.sendSync({HelperRequest::Command::up, m_configA, {}});
    ASSERT_TRUE(up.success) << up.error.value_or("") << "\n" << log("helper.log");
    EXPECT_EQ(up.exitCode, 0);

    // Traffic through the tunnel, from the helper's side to the peer.
    ASSERT_EQ(runShell(inNs(nsA, "ping -c 3 -i 0.2 -W 2 10.78.0.2") + " >>" + m_dir + "/ping.log 2>&1"), 0)
        << log("ping.log") << log("peer.log");

    const HelperResponse s = status();
    ASSERT_TRUE(s.success);
    ASSERT_TRUE(s.activeTunnels && s.tunnelStatus);
    EXPECT_EQ(*s.activeTunnels, std::vector<std::string>{tunnel});
    ASSERT_EQ(s.tunnelStatus->count(tunnel), 1u);
    const TunnelStatus counters = s.tunnelStatus->at(tunnel);
    const std::int64_t now = std::time(nullptr);
    EXPECT_GT(counters.lastHandshake, 0);
    EXPECT_LE(now - counters.lastHandshake, 179);
    EXPECT_GT(counters.rxBytes, 0);
    EXPECT_GT(counters.txBytes, 0);

    const HelperResponse again = m_client.sendSync({HelperRequest::Command::up, m_configA, {}});
    EXPECT_FALSE(again.success);
    EXPECT_NE(again.error.value_or("").find("already exists"), std::string::npos) << again.error.value_or("");

    const HelperResponse down = m_client.sendSync({HelperRequest::Command::down, m_configA, {}});
    EXPECT_TRUE(down.success) << down.error.value_or("");
    const HelperResponse afterDown = status();
    EXPECT_EQ(afterDown.activeTunnels, std::vector<std::string>{});
    EXPECT_EQ(afterDown.tunnelStatus, (std::map<std::string, TunnelStatus>{}));

    // A left-over interface, started by hand where the daemon lives (its
    // network and mount namespace), the way wg-quick would have started it.
    const std::string enter = "nsenter -t " + std::to_string(m_helperPid) + " -m -n -- ";
    ASSERT_EQ(runShell(enter + "sh -c 'ip link add " + leftOver + " type wireguard 2>/dev/null || wireguard-go "
                       + leftOver + "' >>" + m_dir + "/leftover.log 2>&1"),
              0)
        << log("leftover.log");
    ASSERT_TRUE(waitFor([&] { return lists(leftOver); }, std::chrono::seconds(5)));
    const HelperResponse teardown = m_client.sendSync({HelperRequest::Command::teardown, {}, leftOver});
    EXPECT_TRUE(teardown.success);
    EXPECT_EQ(teardown.output, "Tunnel " + leftOver + " entfernt");
    EXPECT_EQ(teardown.exitCode, 0);
    EXPECT_NE(runCommand({"ip", "-n", nsA, "link", "show", leftOver}), 0) << "the interface is still there";
    EXPECT_FALSE(lists(leftOver));

    EXPECT_EQ(stopHelper(), 0);
    EXPECT_FALSE(exists(Framing::socketPath));
}
