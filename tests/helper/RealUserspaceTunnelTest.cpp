#include "HelperResponse.h"
#include "Slowdown.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// The test server with the real wg-quick and wireguard-go, as root, in a
// network namespace and a mount namespace of its own: a tmpfs over /run, so
// that the tunnels' control sockets in /run/wireguard are seen by nobody
// else. The processes left in that network namespace (wireguard-go) are
// ended by pid when the test is done.
namespace {

constexpr uid_t user = 65534;
constexpr uid_t secondUser = 4243;  // an account nobody has: the kernel does not mind

std::string missingTool()
{
    for (const char* tool : {"/usr/bin/wg-quick", "/usr/bin/wg", "/usr/bin/wireguard-go", "/usr/bin/unshare",
                             "/usr/bin/nsenter", "/usr/bin/bash"}) {
        if (::access(tool, X_OK) != 0)
            return tool;
    }
    return std::string();
}

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

HelperResponse decoded(const std::string& answer)
{
    return HelperResponse::decode(answer.substr(0, answer.find('\n')))
        .value_or(HelperResponse::failure("undecodable: " + answer));
}

class RealUserspaceTunnel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: runs wg-quick and wireguard-go in namespaces of its own";
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        if (const auto tool = missingTool(); !tool.empty())
            GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        for (const uid_t uid : {user, secondUser}) {
            ASSERT_EQ(::mkdir(home(uid).c_str(), 0755), 0);
            ASSERT_EQ(::chown(home(uid).c_str(), uid, uid), 0);
        }
        ASSERT_EQ(::mkdir(home(0).c_str(), 0700), 0);
        // The real wg-quick, except for an up whose name the test marked:
        // that one stalls before it makes anything, as a slow wg-quick does.
        writeScript(dir / "wg-quick", "name=$(basename \"$2\" .conf)\n"
                                      "if [ \"$1\" = up ] && [ -e '" + (dir / "stall-") + "'\"$name\" ]; then\n"
                                      "  rm -f '" + (dir / "stall-") + "'\"$name\"\n"
                                      "  echo \"$name\" >> '" + (dir / "stalled") + "'\n"
                                      "  exec sleep 300\n"
                                      "fi\n"
                                      "exec /usr/bin/wg-quick \"$@\"");
    }

    void TearDown() override
    {
        if (!m_daemon)
            return;
        // Whatever still runs in the daemon's network namespace was started
        // there by this test (wireguard-go, a stalled wg-quick).
        const ino_t network = m_network;
        m_daemon.reset();
        if (network == 0)
            return;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            struct stat st {};
            if (name.find_first_not_of("0123456789") == std::string::npos
                && ::stat((entry.path() / "ns/net").c_str(), &st) == 0 && st.st_ino == network)
                ::kill(std::stoi(name), SIGKILL);
        }
    }

    void startDaemon(int wgQuickBound)
    {
        const std::vector<std::string> launcher = {
            "/usr/bin/unshare",
            "-m",
            "-n",
            "--propagation",
            "private",
            "/bin/sh",
            "-c",
            "mount -t tmpfs -o mode=0755 pv-helper /run && mkdir -m 0755 /run/wireguard && exec \"$0\" \"$@\""};
        m_daemon = std::make_unique<TestDaemon>(
            dir,
            std::vector<std::string>{"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--ip=/usr/bin/ip",
                                     "--ip=/usr/sbin/ip", "--ip=/sbin/ip", "--runtime-dir=/run/wireguard",
                                     "--allow-uid=" + std::to_string(user), "--allow-uid=" + std::to_string(secondUser),
                                     "--wg-quick-timeout-s=" + std::to_string(wgQuickBound)},
            "/", launcher);
        ASSERT_TRUE(m_daemon->started());
        struct stat st {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(m_daemon->pid()) + "/ns/net").c_str(), &st), 0);
        m_network = st.st_ino;
    }

    std::string home(uid_t uid) const { return dir / ("home-" + std::to_string(uid)); }

    std::string config(uid_t uid, const std::string& name) const
    {
        const std::string path = home(uid) + "/" + name + ".conf";
        const std::string key = run("/usr/bin/wg genkey");
        writeFile(path, "[Interface]\nPrivateKey = " + key.substr(0, key.find('\n')) + "\n", 0600);
        EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
        return path;
    }

    std::string request(const std::string& command, const std::string& member, const std::string& value) const
    {
        return R"({"command":")" + command + R"(",")" + member + R"(":")" + value + "\"}\n";
    }
    // An up may take its whole bound, which the sanitizer builds stretch.
    HelperResponse ask(uid_t uid, const std::string& line) const
    {
        const std::chrono::seconds wait(10 * kSlowdown);
        if (uid == 0)
            return decoded(converse(m_daemon->socketPath(), {line}, false, wait).received);
        return decoded(exchangeAs(uid, m_daemon->socketPath(), line, wait).received);
    }
    HelperResponse up(uid_t uid, const std::string& path) const { return ask(uid, request("up", "configPath", path)); }
    HelperResponse teardown(uid_t uid, const std::string& name) const
    {
        return ask(uid, request("teardown", "interfaceName", name));
    }
    std::vector<std::string> statusOf(uid_t uid) const
    {
        return ask(uid, "{\"command\":\"status\"}\n").activeTunnels.value_or(std::vector<std::string>{"(none)"});
    }

    // A command line in the daemon's network and mount namespaces.
    std::string inDaemon(const std::string& command) const
    {
        return run("/usr/bin/nsenter -t " + std::to_string(m_daemon->pid()) + " -m -n -- " + command + " 2>&1");
    }
    // The interface's index there; 0 when there is none.
    unsigned indexOf(const std::string& name) const
    {
        const std::string line = inDaemon("/bin/sh -c 'ip -o link show dev " + name + " 2>/dev/null'");
        return line.empty() ? 0 : static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 10));
    }
    std::string socketOf(const std::string& name) const
    {
        return "/proc/" + std::to_string(m_daemon->pid()) + "/root/run/wireguard/" + name + ".sock";
    }
    // Whether someone serves the control socket.
    bool served(const std::string& name) const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socketOf(name);
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }
    // The process that holds the listening control socket: the tunnel's
    // wireguard-go (it hands its socket on to the child it starts, so the
    // socket's peer credentials name a process that is gone).
    pid_t serverOf(const std::string& name) const
    {
        const std::string pid = std::to_string(m_daemon->pid());
        std::istringstream table(readFile("/proc/" + pid + "/net/unix"));
        std::string inode;
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot, refs, protocol, flags, type, state, number, path;
            if (fields >> slot >> refs >> protocol >> flags >> type >> state >> number >> path && state == "01"
                && path.size() > name.size() + 5 && path.substr(path.size() - name.size() - 6) == "/" + name + ".sock")
                inode = number;
        }
        if (inode.empty())
            return 0;
        for (const auto& process : std::filesystem::directory_iterator("/proc")) {
            const std::string p = process.path().filename();
            if (p.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ec)) {
                std::error_code readError;
                if (std::filesystem::read_symlink(fd.path(), readError).string() == "socket:[" + inode + "]")
                    return std::stoi(p);
            }
        }
        return 0;
    }
    bool stalledAll(std::size_t count) const
    {
        return waitFor(
            [&] {
                const std::string text = readFile(dir / "stalled");
                return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
            },
            std::chrono::seconds(10));
    }

    TempDir dir;
    std::unique_ptr<TestDaemon> m_daemon;
    ino_t m_network = 0;
};

}  // namespace

// A user's ups stall before they make anything. Meanwhile root brings up a
// tunnel of one name through the helper and another by hand, and makes a veth
// of the third: when the ups are ended at their bound, all three stay as they
// are, and root's tunnels still work.
TEST_F(RealUserspaceTunnel, AnUpPastItsBoundLeavesWhatOthersMadeUnderItsName)
{
    const int bound = 5 * kSlowdown;
    ASSERT_NO_FATAL_FAILURE(startDaemon(bound));
    const std::vector<std::string> names = {"office", "manual", "lab"};
    std::vector<std::future<HelperResponse>> stalled;
    for (const std::string& name : names) {
        writeFile(dir / ("stall-" + name), "");
        stalled.push_back(std::async(std::launch::async, [this, path = config(user, name)] { return up(user, path); }));
    }
    ASSERT_TRUE(stalledAll(names.size())) << m_daemon->log();

    const HelperResponse rootsUp = up(0, config(0, "office"));
    ASSERT_TRUE(rootsUp.success) << rootsUp.error.value_or("");
    inDaemon("/usr/bin/wg-quick up " + config(0, "manual"));
    inDaemon("/usr/bin/ip link add lab type veth peer name lab-peer");
    std::map<std::string, unsigned> indexes;
    for (const std::string& name : names) {
        indexes[name] = indexOf(name);
        ASSERT_NE(indexes[name], 0u) << name << " was not made: " << inDaemon("/usr/bin/ip -o link");
    }

    for (auto& answer : stalled) {
        const HelperResponse r = answer.get();
        EXPECT_EQ(r.error, "wg-quick did not finish within " + std::to_string(bound) + " s");
        EXPECT_EQ(r.exitCode, -1);
    }
    for (const std::string& name : names)
        EXPECT_EQ(indexOf(name), indexes[name]) << name << " was taken away by the user's up:\n" << m_daemon->log();
    for (const std::string name : {"office", "manual"}) {
        EXPECT_TRUE(served(name)) << name << "'s control socket or its wireguard-go went";
        EXPECT_NE(inDaemon("/usr/bin/wg show " + name + " private-key").find('='), std::string::npos) << name;
    }
    const auto listed = statusOf(0);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{"office", "manual"}));
}

// A user's wireguard-go killed (SIGKILL) leaves its control socket behind.
// The name is free again for its owner, the node is its owner's alone to
// tear down, and another account's teardown touches nothing.
TEST_F(RealUserspaceTunnel, AKilledWireguardGoLeavesANameItsOwnerCanUseAgain)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(20));
    const std::string path = config(user, "pvdead");
    const auto killServer = [&] {
        const pid_t server = serverOf("pvdead");
        ASSERT_GT(server, 0) << "no wireguard-go serves pvdead";
        ASSERT_EQ(::kill(server, SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return indexOf("pvdead") == 0; }, std::chrono::seconds(5)));
        ASSERT_TRUE(exists(socketOf("pvdead"))) << "wireguard-go removed its socket after all";
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const HelperResponse r = up(user, path);
        ASSERT_TRUE(r.success) << r.error.value_or("");
        EXPECT_EQ(statusOf(user), std::vector<std::string>{"pvdead"});
        ASSERT_NO_FATAL_FAILURE(killServer());
    }
    EXPECT_EQ(teardown(secondUser, "pvdead"), HelperResponse::failure("Tunnel 'pvdead' nicht gefunden"));
    EXPECT_TRUE(exists(socketOf("pvdead")));
    const HelperResponse torn = teardown(user, "pvdead");
    EXPECT_TRUE(torn.success) << torn.error.value_or("");
    EXPECT_EQ(torn.output, "Tunnel pvdead entfernt");
    EXPECT_FALSE(exists(socketOf("pvdead")));
    EXPECT_EQ(statusOf(user), std::vector<std::string>{});
    EXPECT_EQ(statusOf(0), std::vector<std::string>{});
}
