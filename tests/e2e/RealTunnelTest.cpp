#include "Command.h"
#include "Framing.h"
#include "HelperClient.h"
#include "HelperClientTestAccess.h"
#include "PrivateSystemPlaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdlib.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Two network namespaces joined by a veth pair: the built daemon runs in A,
// the other peer is brought up by hand in B. Each side also has a mount
// namespace of its own with a tmpfs over /run, so the daemon's socket and the
// tunnels' sockets are seen by nobody else. The namespaces' names carry the
// test's pid, so that runs beside each other never meet. Nothing is created in
// the machine's own network namespace.
//
// Around all of it the test program runs on a machine of its own (mount, PID
// and network namespaces; its own /run, with the named network namespaces,
// its own /tmp and /home), so even the names and folders are never seen
// outside.
//
// The daemon runs under the limits of its systemd unit that apply without
// systemd (tests/common/unit-limits.sh): its own /tmp among them, so the
// configurations live below /home, where users keep theirs.
namespace {

PrivateSystemPlaces::Plan privatePlan()
{
    PrivateSystemPlaces::Plan plan;
    plan.emptied.push_back("/home");
    return plan;
}

const bool inPrivatePlaces = PrivateSystemPlaces::enter(privatePlan());

// The users besides root that the daemon serves here; the second has no
// account, only its uid.
constexpr uid_t user = 65534;
constexpr uid_t secondUser = 4243;

const std::string nsPrefix = "pv-e2e-";
const std::string nsA = nsPrefix + "a-" + std::to_string(::getpid());
const std::string nsB = nsPrefix + "b-" + std::to_string(::getpid());
const std::string tunnel = "pvtest";
const std::string leftOver = "pvleft";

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
        if (!inPrivatePlaces)
            GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        if (const auto tool = missingTool(); !tool.empty())
            GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        m_armed = true;
        removeLeftovers();

        std::string folder = "/home/pv-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        // The allowed user reaches its own folder inside with its own rights.
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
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
        removeNamespaces(nsA);
        removeNamespaces(nsB);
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
        for (const auto& [ns, dev, address] :
             {std::tuple{nsA, "pve2e-a", "10.77.0.1/24"}, std::tuple{nsB, "pve2e-b", "10.77.0.2/24"}}) {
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

    // Mounts for a private mount namespace: a tmpfs over /run with an empty
    // /run/wireguard.
    static std::string privateRun()
    {
        return "mount -t tmpfs -o mode=0755 pv-e2e /run && mkdir -m 0755 /run/wireguard";
    }

    // B's userspace socket lives on B's own tmpfs, which stays as long as B's
    // wireguard-go runs.
    void startPeerB()
    {
        const std::string script = privateRun() + " && wg-quick up " + m_configB;
        ASSERT_EQ(runShell(inNs(nsB, "unshare -m --propagation private sh -c '" + script + "'") + " >>" + m_dir
                           + "/peer.log 2>&1"),
                  0)
            << log("peer.log");
    }

    // The daemon clears root's copies in /tmp at start: the /tmp it sees is
    // a private one of its own (the unit's PrivateTmp). Given the pid of a
    // process where an earlier daemon ran, the daemon runs on that /run (a
    // restart of the helper); otherwise on a fresh one.
    void startHelper(pid_t sameRunAs = -1)
    {
        const std::string limits = "exec sh " PV_UNIT_LIMITS " " PV_HELPER_UNIT " " PV_HELPER_BINARY " --allow-uid="
                                   + std::to_string(user) + " --allow-uid=" + std::to_string(secondUser);
        const std::vector<std::string> privateMounts = {"unshare", "-m", "--propagation", "private", "sh", "-c"};
        std::vector<std::string> argv;
        if (sameRunAs > 0)
            argv = {"nsenter", "-t", std::to_string(sameRunAs), "-m", "-n", "--"};
        else
            argv = {"ip", "netns", "exec", nsA};
        argv.insert(argv.end(), privateMounts.begin(), privateMounts.end());
        // A restart gets a fresh private /tmp, as under systemd; the earlier
        // daemon's would also hide a source or build tree that lies below /tmp.
        const std::string againAfterLimits = "umount -l /tmp; umount -l /var/tmp; umount -l /proc; " + limits;
        argv.push_back(sameRunAs > 0 ? againAfterLimits : privateRun() + " && " + limits);
        m_helperPid = startBackground(argv, m_dir + "/helper.log");
        ASSERT_GT(m_helperPid, 0);
        // The daemon's own /run, reached through its root. (/var/run is a link
        // to /run, which would be followed in our namespace, not in its.)
        const std::filesystem::path node = Framing::socketPath;
        const std::string folder = std::filesystem::canonical(node.parent_path()).string();
        m_socketPath = "/proc/" + std::to_string(m_helperPid) + "/root" + folder + "/" + node.filename().string();
        m_client = HelperClient(m_socketPath);
        ASSERT_TRUE(waitFor([&] { return canConnect(m_socketPath); }, std::chrono::seconds(10))) << log("helper.log");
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

    // What a run killed before its clean-up left: the namespaces of a test
    // process that is gone (its daemon got SIGTERM then), and their folders.
    static void removeLeftovers()
    {
        std::string list;
        runCommand({"ip", "netns", "list"}, &list);
        std::istringstream lines(list);
        for (std::string name; lines >> name;) {
            if (name.rfind(nsPrefix, 0) != 0 || name.size() < nsPrefix.size() + 3)
                continue;
            const std::string pid = name.substr(nsPrefix.size() + 2);
            if (pid.find_first_not_of("0123456789") == std::string::npos && ::kill(std::stoi(pid), 0) != 0
                && errno == ESRCH) {
                removeNamespaces(name);
            }
            lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
    }

    // Ends everything still running inside (wireguard-go daemons), then the namespace.
    static void removeNamespaces(const std::string& ns)
    {
        if (runShell("ip netns list | grep -qw " + ns) != 0)
            return;
        runShell("for p in $(ip netns pids " + ns + "); do kill -9 $p; done");
        runCommand({"ip", "netns", "del", ns});
    }

    std::string log(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A command line run where the daemon lives: its network and mount namespace.
    int inHelper(const std::string& script, std::string* output = nullptr) const
    {
        return runShell("nsenter -t " + std::to_string(m_helperPid) + " -m -n -- sh -c '" + script + "' 2>>" + m_dir
                            + "/inhelper.log",
                        output);
    }

    // The status as the daemon used to collect it, for the same tunnels: "wg
    // show IF latest-handshakes" and "wg show IF transfer" per tunnel, the
    // newest handshake and the sums of the peers' counters.
    HelperResponse statusByWgShow(const std::vector<std::string>& tunnels) const
    {
        HelperResponse r;
        r.success = true;
        r.activeTunnels = tunnels;
        r.tunnelStatus = std::map<std::string, TunnelStatus>{};
        for (const auto& name : tunnels) {
            TunnelStatus t;
            std::string handshakes, transfer;
            inHelper("wg show " + name + " latest-handshakes", &handshakes);
            inHelper("wg show " + name + " transfer", &transfer);
            std::istringstream h(handshakes);
            for (std::string key, seconds; h >> key >> seconds;)
                t.lastHandshake = std::max<std::int64_t>(t.lastHandshake, std::stoll(seconds));
            std::istringstream x(transfer);
            for (std::string key, rx, tx; x >> key >> rx >> tx;) {
                t.rxBytes += std::stoll(rx);
                t.txBytes += std::stoll(tx);
            }
            (*r.tunnelStatus)[name] = t;
        }
        return r;
    }

    HelperResponse status() const
    {
        return HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::status, {}, {}});
    }

    // One request from a process of the allowed user, which connects as that
    // user the way the application does. It reaches the daemon's /run through
    // the daemon's root while still root, then connects from there.
    HelperResponse askAsUser(const HelperRequest& request) const { return askAs(user, request); }
    HelperResponse askAs(uid_t uid, const HelperRequest& request) const
    {
        const std::string answer = exchangeAsUser(uid, m_socketPath, request.encode().value_or(std::string()) + "\n");
        if (answer.rfind("client failed", 0) == 0)
            return HelperResponse::failure("the user's " + answer);
        return HelperResponse::decode(firstLine(answer)).value_or(HelperResponse::failure("undecodable: " + answer));
    }
    bool lists(const std::string& name) const
    {
        const auto r = status();
        return r.activeTunnels
               && std::find(r.activeTunnels->begin(), r.activeTunnels->end(), name) != r.activeTunnels->end();
    }

    HelperClient m_client{std::string("/nonexistent")};
    std::string m_socketPath;
    std::string m_dir;
    std::string m_configA;
    std::string m_configB;
    pid_t m_helperPid = -1;
    bool m_armed = false;
};

}  // namespace

TEST_F(RealTunnel, UpStatusDownAndTeardownThroughTheHelper)
{
    const HelperResponse up = HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}});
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

    const HelperResponse again =
        HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}});
    EXPECT_FALSE(again.success);
    EXPECT_NE(again.error.value_or("").find("already exists"), std::string::npos) << again.error.value_or("");

    const HelperResponse down =
        HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::down, m_configA, {}});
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
    const HelperResponse teardown =
        HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::teardown, {}, leftOver});
    EXPECT_TRUE(teardown.success);
    EXPECT_EQ(teardown.output, "Tunnel " + leftOver + " entfernt");
    EXPECT_EQ(teardown.exitCode, 0);
    EXPECT_NE(runCommand({"ip", "-n", nsA, "link", "show", leftOver}), 0) << "the interface is still there";
    EXPECT_FALSE(lists(leftOver));

    // Something to look into the daemon's mount namespace once it is gone.
    const pid_t witness = startBackground({"nsenter", "-t", std::to_string(m_helperPid), "-m", "--", "sleep", "60"},
                                          m_dir + "/witness.log");
    ASSERT_TRUE(waitFor([&] { return runShell("nsenter -t " + std::to_string(witness) + " -m -- true") == 0; },
                        std::chrono::seconds(5)));
    EXPECT_EQ(stopHelper(), 0);
    EXPECT_NE(runShell("nsenter -t " + std::to_string(witness) + " -m -- test -e " + Framing::socketPath), 0)
        << "the socket node outlived the daemon";
    ::kill(witness, SIGKILL);
    ::waitpid(witness, nullptr, 0);
}

TEST_F(RealTunnel, StatusSaysWhatWgShowSays)
{
    const HelperResponse up = HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}});
    ASSERT_TRUE(up.success) << up.error.value_or("") << "\n" << log("helper.log");
    ASSERT_EQ(runShell(inNs(nsA, "ping -c 3 -i 0.2 -W 2 10.78.0.2") + " >>" + m_dir + "/ping.log 2>&1"), 0)
        << log("ping.log") << log("peer.log");
    // A second peer that has never been seen, and a second tunnel without peers.
    std::string otherKey;
    ASSERT_EQ(runShell("wg genkey | wg pubkey", &otherKey), 0);
    ASSERT_EQ(inHelper("wg set " + tunnel + " peer " + firstLine(otherKey) + " allowed-ips 10.78.0.9/32"), 0);
    ASSERT_EQ(inHelper("wireguard-go " + leftOver + " >/dev/null"), 0) << log("inhelper.log");
    ASSERT_TRUE(waitFor([&] { return lists(leftOver); }, std::chrono::seconds(5)));

    // The tunnels are idle now; should a packet still pass while the three
    // are read, the two readings of wg differ and it is read again.
    bool compared = false;
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
        const HelperResponse fresh = status();
        ASSERT_TRUE(fresh.activeTunnels);
        std::vector<std::string> names = *fresh.activeTunnels;
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names, (std::vector<std::string>{leftOver, tunnel}));
        const HelperResponse before = statusByWgShow(*fresh.activeTunnels);
        const HelperResponse now = status();
        const HelperResponse after = statusByWgShow(*fresh.activeTunnels);
        if (before.encode() != after.encode())
            continue;
        compared = true;
        EXPECT_EQ(now.encode(), before.encode());
        EXPECT_GT(now.tunnelStatus->at(tunnel).lastHandshake, 0);
        EXPECT_GT(now.tunnelStatus->at(tunnel).rxBytes, 0);
        EXPECT_EQ(now.tunnelStatus->at(leftOver), TunnelStatus{});
    }
    EXPECT_TRUE(compared) << "the tunnels never kept still";
    EXPECT_TRUE(HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::down, m_configA, {}}).success);
    EXPECT_TRUE(HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::teardown, {}, leftOver}).success);
}

TEST_F(RealTunnel, SaveConfigKeepsAPeerAddedAtRunTime)
{
    std::string text;
    {
        std::ifstream in(m_configA);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.insert(text.find('\n') + 1, "SaveConfig = true\n");
    ASSERT_NO_FATAL_FAILURE(writeConfig(m_configA, text));
    const HelperResponse up = HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}});
    ASSERT_TRUE(up.success) << up.error.value_or("") << "\n" << log("helper.log");

    std::string key;
    ASSERT_EQ(runShell("wg genkey | wg pubkey", &key), 0);
    const std::string added = firstLine(key);
    ASSERT_EQ(inHelper("wg set " + tunnel + " peer " + added + " allowed-ips 10.78.0.9/32"), 0);
    const HelperResponse down =
        HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::down, m_configA, {}});
    EXPECT_TRUE(down.success) << down.error.value_or("");

    std::ifstream in(m_configA);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(after.find("PublicKey = " + added), std::string::npos) << after;
    EXPECT_NE(after.find("SaveConfig = true"), std::string::npos) << after;
    struct stat st {};
    ASSERT_EQ(::stat(m_configA.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(log("helper.log").find("not written back"), std::string::npos) << log("helper.log");

    // The saved file brings the tunnel up again with the peer.
    ASSERT_TRUE(HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}}).success)
        << log("helper.log");
    std::string peers;
    EXPECT_EQ(inHelper("wg show " + tunnel + " peers", &peers), 0);
    EXPECT_NE(peers.find(added), std::string::npos) << peers;
    EXPECT_TRUE(HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::down, m_configA, {}}).success);
}

// What the daemon's capabilities must allow: a configuration in a user's own
// folder that only the user may enter, read with the user's rights, and,
// with SaveConfig, written back there as a file of the user's.
TEST_F(RealTunnel, AUsersConfigurationIsReadAndWrittenBackUnderTheUnitsLimits)
{
    const std::string home = m_dir + "/user";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), user, user), 0);
    std::string text;
    {
        std::ifstream in(m_configA);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.insert(text.find('\n') + 1, "SaveConfig = true\n");
    const std::string config = home + "/" + tunnel + ".conf";
    ASSERT_NO_FATAL_FAILURE(writeConfig(config, text));
    ASSERT_EQ(::chown(config.c_str(), user, user), 0);
    struct stat before {};
    ASSERT_EQ(::stat(config.c_str(), &before), 0);

    const HelperResponse up = askAsUser({HelperRequest::Command::up, config, {}});
    ASSERT_TRUE(up.success) << up.error.value_or("") << "\n" << log("helper.log");
    ASSERT_EQ(runShell(inNs(nsA, "ping -c 2 -i 0.2 -W 2 10.78.0.2") + " >>" + m_dir + "/ping.log 2>&1"), 0)
        << log("ping.log");
    std::string key;
    ASSERT_EQ(runShell("wg genkey | wg pubkey", &key), 0);
    const std::string added = firstLine(key);
    ASSERT_EQ(inHelper("wg set " + tunnel + " peer " + added + " allowed-ips 10.78.0.9/32"), 0);
    const HelperResponse down = askAsUser({HelperRequest::Command::down, config, {}});
    EXPECT_TRUE(down.success) << down.error.value_or("");

    std::ifstream in(config);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(after.find("PublicKey = " + added), std::string::npos) << after << log("helper.log");
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, user);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A new file of the user's renamed over the old one, not the old one
    // written over: that takes CAP_CHOWN and CAP_FOWNER.
    EXPECT_NE(st.st_ino, before.st_ino);
    EXPECT_EQ(log("helper.log").find("not written back"), std::string::npos) << log("helper.log");
}

// The suites above mean something only while the daemon really runs under
// its unit's limits.
TEST_F(RealTunnel, TheDaemonRunsUnderItsUnitsLimits)
{
    std::ifstream in("/proc/" + std::to_string(m_helperPid) + "/status");
    std::map<std::string, std::string> status;
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        const auto value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos && value != std::string::npos)
            status[line.substr(0, colon)] = line.substr(value);
    }
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(m_helperPid) + "/exe"),
              std::filesystem::canonical(PV_HELPER_BINARY));
    // CAP_CHOWN 0, CAP_DAC_OVERRIDE 1, CAP_FOWNER 3, CAP_SETGID 6, CAP_SETUID 7,
    // CAP_NET_ADMIN 12, CAP_NET_RAW 13.
    EXPECT_EQ(status["CapBnd"], "00000000000030cb");
    EXPECT_EQ(status["CapEff"], "00000000000030cb");
    EXPECT_EQ(status["CapInh"], "0000000000000000");
    EXPECT_EQ(status["NoNewPrivs"], "1");
    EXPECT_EQ(status["Umask"], "0022");
    std::string mounts;
    EXPECT_EQ(inHelper("grep \" /tmp .*pv-private-tmp\" /proc/self/mountinfo", &mounts), 0) << mounts;
    EXPECT_EQ(inHelper("grep \" /usr ro,\" /proc/self/mountinfo", &mounts), 0) << mounts;
    EXPECT_EQ(inHelper("grep \" /proc .*hidepid=invisible\" /proc/self/mountinfo", &mounts), 0) << mounts;
    EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(m_helperPid) + "/ns/uts"),
              std::filesystem::read_symlink("/proc/self/ns/uts"));
}

// wg-quick hands a line it does not understand to wg, which names it in its
// complaint, key and all: the answer must not carry the key.
TEST_F(RealTunnel, MisspeltKeyLineComesBackWithTheKeyHidden)
{
    const std::string psk = key("wg genpsk");
    ASSERT_EQ(psk.size(), 44u);
    std::string text;
    {
        std::ifstream in(m_configA);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NO_FATAL_FAILURE(writeConfig(m_configA, text + "PresharedKy = " + psk + "\n"));  // in [Peer]
    const HelperResponse up = HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}});
    EXPECT_FALSE(up.success);
    const std::string line = up.encode().value_or("");
    EXPECT_EQ(line.find(psk.substr(0, 43)), std::string::npos) << line;
    EXPECT_NE(up.error.value_or("").find("Line unrecognized: `(Zeile ausgeblendet)'"), std::string::npos) << line;
    // wg-quick took the half-made interface away again.
    EXPECT_NE(runCommand({"ip", "-n", nsA, "link", "show", tunnel}), 0);
}

// Root's own configuration may still carry commands: real wg-quick runs them,
// up and down. (A user's is refused before wg-quick starts; see the helper's
// suite.)
TEST_F(RealTunnel, RootsOwnCommandLinesStillRun)
{
    std::string text;
    {
        std::ifstream in(m_configA);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string upMarker = m_dir + "/up-ran";
    const std::string downMarker = m_dir + "/down-ran";
    text.insert(text.find('\n') + 1, "PostUp = touch " + upMarker + "\nPreDown = touch " + downMarker + "\n");
    ASSERT_NO_FATAL_FAILURE(writeConfig(m_configA, text));
    const HelperResponse up = HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::up, m_configA, {}});
    ASSERT_TRUE(up.success) << up.error.value_or("");
    EXPECT_TRUE(exists(upMarker));
    EXPECT_FALSE(exists(downMarker));
    const HelperResponse down =
        HelperClientTestAccess::sendSync(m_client, {HelperRequest::Command::down, m_configA, {}});
    EXPECT_TRUE(down.success) << down.error.value_or("");
    EXPECT_TRUE(exists(downMarker));
}

namespace {

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> sortedActive(const HelperResponse& r)
{
    if (!r.success || !r.activeTunnels || !r.tunnelStatus)
        return {"(no status: " + r.error.value_or("") + ")"};
    std::vector<std::string> names = *r.activeTunnels;
    std::sort(names.begin(), names.end());
    std::vector<std::string> figures;
    for (const auto& [name, status] : *r.tunnelStatus)
        figures.push_back(name);
    if (names != figures)
        return {"(activeTunnels and tunnelStatus differ)"};
    return names;
}

}  // namespace

// Root's tunnel with SaveConfig and a preshared key, two accounts, real
// wg-quick: each account sees and switches only the tunnels its own ups made,
// also across a restart of the helper, and root's keys never reach a user's
// file, whatever the user's file of that name says.
TEST_F(RealTunnel, ATunnelBelongsToTheAccountWhoseUpMadeIt)
{
    using Command = HelperRequest::Command;
    using Names = std::vector<std::string>;
    const std::string psk = key("wg genpsk");
    std::string text = contentsOf(m_configA);
    const auto privateLine = text.find("PrivateKey = ");
    const std::string rootKey = text.substr(privateLine + 13, 44);
    text.insert(text.find('\n') + 1, "SaveConfig = true\n");
    ASSERT_NO_FATAL_FAILURE(writeConfig(m_configA, text + "PresharedKey = " + psk + "\n"));  // in [Peer]
    const HelperResponse rootUp = HelperClientTestAccess::sendSync(m_client, {Command::up, m_configA, {}});
    ASSERT_TRUE(rootUp.success) << rootUp.error.value_or("") << log("helper.log");

    const auto fileOf = [&](uid_t uid, const std::string& name, const std::string& body) {
        const std::string home = m_dir + "/home-" + std::to_string(uid);
        ::mkdir(home.c_str(), 0700);
        EXPECT_EQ(::chown(home.c_str(), uid, uid), 0);
        const std::string path = home + "/" + name + ".conf";
        writeConfig(path, body);
        EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
        return path;
    };
    const std::string saveOnly = "[Interface]\nSaveConfig = true\n";
    const auto refused = [](const HelperResponse& r) {
        return !r.success && r.error == std::string(HelperResponse::otherOwnerError) && !r.exitCode;
    };

    // Root's tunnel is no user's: not shown, not taken down, not brought up anew.
    for (const uid_t uid : {user, secondUser}) {
        SCOPED_TRACE(uid);
        const std::string own = fileOf(uid, tunnel, saveOnly);
        EXPECT_TRUE(refused(askAs(uid, {Command::down, own, {}})));
        EXPECT_TRUE(refused(askAs(uid, {Command::up, own, {}})));
        EXPECT_TRUE(refused(askAs(uid, {Command::teardown, {}, tunnel})));
        EXPECT_EQ(sortedActive(askAs(uid, {Command::status, {}, {}})), Names{});
        EXPECT_EQ(contentsOf(own), saveOnly);
    }
    // (No handshake with the peer, which has no preshared key: the interface is what counts.)
    EXPECT_EQ(runCommand({"ip", "-n", nsA, "link", "show", tunnel}), 0)
        << "root's tunnel did not survive the users' requests";

    // The first user's own tunnel.
    const std::string own = "pvown";
    const auto ownConfig = [&](const std::string& address) {
        return "[Interface]\nPrivateKey = " + key("wg genkey") + "\nAddress = " + address + "\nSaveConfig = true\n";
    };
    const std::string ownPath = fileOf(user, own, ownConfig("10.79.0.1/24"));
    const HelperResponse up = askAs(user, {Command::up, ownPath, {}});
    ASSERT_TRUE(up.success) << up.error.value_or("") << log("helper.log");
    EXPECT_EQ(sortedActive(askAs(user, {Command::status, {}, {}})), Names{own});
    EXPECT_EQ(sortedActive(askAs(secondUser, {Command::status, {}, {}})), Names{});
    EXPECT_EQ(sortedActive(status()), (Names{own, tunnel}));
    const std::string secondsOwn = fileOf(secondUser, own, saveOnly);
    EXPECT_TRUE(refused(askAs(secondUser, {Command::down, secondsOwn, {}})));

    // A restart of the helper between the up and the down, on the same /run.
    const pid_t holder = startBackground(
        {"nsenter", "-t", std::to_string(m_helperPid), "-m", "-n", "--", "sleep", "600"}, m_dir + "/holder.log");
    // Until nsenter has joined them, the holder's namespaces are still ours: wait
    // for the daemon's own, or the daemon's end would take them along.
    const auto sameNamespace = [&](const char* kind) {
        std::error_code ec;
        const auto ns = [&](pid_t pid) {
            return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, ec).string();
        };
        const std::string held = ns(holder);
        return !held.empty() && held == ns(m_helperPid);
    };
    ASSERT_TRUE(waitFor([&] { return sameNamespace("mnt") && sameNamespace("net"); }, std::chrono::seconds(10)));
    EXPECT_EQ(stopHelper(), 0);
    ASSERT_NO_FATAL_FAILURE(startHelper(holder));
    EXPECT_EQ(sortedActive(askAs(user, {Command::status, {}, {}})), Names{own});
    EXPECT_EQ(sortedActive(askAs(secondUser, {Command::status, {}, {}})), Names{});
    EXPECT_TRUE(refused(askAs(secondUser, {Command::teardown, {}, own})));
    EXPECT_TRUE(refused(askAs(secondUser, {Command::down, secondsOwn, {}})));
    const HelperResponse down = askAs(user, {Command::down, ownPath, {}});
    EXPECT_TRUE(down.success) << down.error.value_or("");
    EXPECT_NE(runCommand({"ip", "-n", nsA, "link", "show", own}), 0);
    EXPECT_EQ(sortedActive(askAs(user, {Command::status, {}, {}})), Names{});
    std::string record;
    EXPECT_EQ(inHelper("cat /run/pellvesk/tunnel-owners", &record), 0);
    EXPECT_EQ(record, "");

    // The user's own left-over: its file went while it was up.
    const std::string leftPath = fileOf(user, leftOver, ownConfig("10.79.1.1/24"));
    ASSERT_TRUE(askAs(user, {Command::up, leftPath, {}}).success) << log("helper.log");
    ASSERT_EQ(::unlink(leftPath.c_str()), 0);
    EXPECT_EQ(sortedActive(askAs(user, {Command::status, {}, {}})), Names{leftOver});
    EXPECT_TRUE(refused(askAs(secondUser, {Command::teardown, {}, leftOver})));
    const HelperResponse teardown = askAs(user, {Command::teardown, {}, leftOver});
    EXPECT_TRUE(teardown.success) << teardown.error.value_or("");
    EXPECT_EQ(teardown.output, "Tunnel " + leftOver + " entfernt");
    EXPECT_NE(runCommand({"ip", "-n", nsA, "link", "show", leftOver}), 0);

    // Root's requests are what they were; its keys stayed its own.
    EXPECT_EQ(sortedActive(status()), Names{tunnel});
    EXPECT_TRUE(HelperClientTestAccess::sendSync(m_client, {Command::down, m_configA, {}}).success);
    EXPECT_NE(contentsOf(m_configA).find(psk), std::string::npos);
    for (const uid_t uid : {user, secondUser}) {
        for (const std::string& name : {tunnel, own, leftOver}) {
            const std::string path = m_dir + "/home-" + std::to_string(uid) + "/" + name + ".conf";
            const std::string contents = contentsOf(path);
            EXPECT_EQ(contents.find(rootKey), std::string::npos) << path;
            EXPECT_EQ(contents.find(psk), std::string::npos) << path;
        }
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}
