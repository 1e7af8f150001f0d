#include "HelperRequest.h"
#include "HelperResponse.h"
#include "HelperSettings.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"
#include "TunnelOwners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uid_t root = 0;
constexpr uid_t userA = 65534;
constexpr uid_t userB = 4242;  // an account nobody has: the kernel does not mind

const std::string refusedLine = R"({"success":false,"error":"Tunnel belongs to another user"})"
                                "\n";
const std::string rootKeys = "PrivateKey = root-private-key-marker\nPresharedKey = root-preshared-key-marker\n";

// A wg-quick that keeps its tunnels as files in the runtime folder, the way
// the daemon sees userspace tunnels (NAME.sock), and does what the real one
// does with a name: up refuses a live one ("already exists"), down takes down
// whatever is live under the file's name and, with SaveConfig, saves the
// running configuration (the one its up was given) into the file it is given.
std::string standInWgQuick(const TempDir& dir)
{
    const std::string runtime = dir / "wireguard";
    return "name=$(basename \"$2\" .conf)\n"
           "rt='" + runtime + "'\n"
           "echo \"$1 $name\" >> '" + (dir / "calls") + "'\n"
           "case $1 in\n"
           "up)\n"
           "  [ -e \"$rt/$name.sock\" ] && { echo \"wg-quick: \\`$name' already exists\" >&2; exit 1; }\n"
           "  cp \"$2\" \"$rt/$name.running\"; : > \"$rt/$name.sock\"; echo up;;\n"
           "down)\n"
           "  [ -e \"$rt/$name.sock\" ] || { echo \"wg-quick: \\`$name' is not a WireGuard interface\" >&2; exit 1; }\n"
           "  if grep -q '^SaveConfig = true' \"$2\"; then cat \"$rt/$name.running\" > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"; fi\n"
           "  rm -f \"$rt/$name.sock\" \"$rt/$name.running\"; echo down;;\n"
           "esac";
}

class Ownership : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to connect as two other users";
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        ASSERT_EQ(::mkdir((dir / "wireguard").c_str(), 0755), 0);
        writeScript(dir / "wg-quick", standInWgQuick(dir));
        writeScript(dir / "ip", "echo \"$*\" >> '" + (dir / "ip.calls") + "'");
        for (const uid_t uid : {root, userA, userB}) {
            ASSERT_EQ(::mkdir(home(uid).c_str(), 0755), 0);
            ASSERT_EQ(::chown(home(uid).c_str(), uid, uid), 0);
        }
    }

    std::vector<std::string> arguments() const
    {
        return {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--ip=" + (dir / "ip"),
                "--allow-uid=" + std::to_string(userA), "--allow-uid=" + std::to_string(userB)};
    }

    std::string home(uid_t uid) const { return dir / ("home-" + std::to_string(uid)); }

    // A configuration of uid's own, named after the tunnel; SaveConfig, so
    // that a down run on it would save what is running into it.
    std::string config(uid_t uid, const std::string& name, const std::string& keys = "") const
    {
        const std::string path = home(uid) + "/" + name + ".conf";
        writeFile(path, "[Interface]\n" + keys + "SaveConfig = true\n", 0600);
        EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
        return path;
    }

    static std::string line(HelperRequest::Command command, const std::string& path, const std::string& name = "")
    {
        HelperRequest r;
        r.command = command;
        if (!path.empty())
            r.configPath = path;
        if (!name.empty())
            r.interfaceName = name;
        return r.encode().value_or("") + "\n";
    }

    static std::string exchange(const TestDaemon& daemon, uid_t uid, const std::string& request)
    {
        if (uid == root)
            return converse(daemon.socketPath(), {request}).received;
        return exchangeAs(uid, daemon.socketPath(), request).received;
    }

    static std::string up(const TestDaemon& d, uid_t uid, const std::string& path)
    {
        return exchange(d, uid, line(HelperRequest::Command::up, path));
    }
    static std::string down(const TestDaemon& d, uid_t uid, const std::string& path)
    {
        return exchange(d, uid, line(HelperRequest::Command::down, path));
    }
    static std::string teardown(const TestDaemon& d, uid_t uid, const std::string& name)
    {
        return exchange(d, uid, line(HelperRequest::Command::teardown, "", name));
    }

    // The tunnels uid is told about, in both lists of the status answer.
    static std::vector<std::string> statusOf(const TestDaemon& d, uid_t uid)
    {
        const std::string answer = exchange(d, uid,
                                            R"({"command":"status"})"
                                            "\n");
        const auto r = HelperResponse::decode(answer.substr(0, answer.find('\n')));
        EXPECT_TRUE(r && r->activeTunnels && r->tunnelStatus) << answer;
        if (!r || !r->activeTunnels || !r->tunnelStatus)
            return {"(no answer)"};
        std::vector<std::string> names = *r->activeTunnels;
        std::sort(names.begin(), names.end());
        std::vector<std::string> figures;
        for (const auto& [name, status] : *r->tunnelStatus)
            figures.push_back(name);
        EXPECT_EQ(names, figures) << "activeTunnels and tunnelStatus differ";
        return names;
    }

    bool live(const std::string& name) const { return exists(dir / ("wireguard/" + name + ".sock")); }
    std::string calls() const { return readFile(dir / "calls"); }

    TempDir dir;
};

using Names = std::vector<std::string>;

}  // namespace

// Root's tunnel with SaveConfig, one tunnel of each user, and a tunnel
// nobody recorded (brought up by hand): who may do what to which.
TEST_F(Ownership, EachUserSeesAndSwitchesOnlyItsOwnTunnels)
{
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    const std::string ok = R"({"success":true,"output":"up","exitCode":0})"
                           "\n";
    ASSERT_EQ(up(daemon, root, config(root, "adm0", rootKeys)), ok);
    ASSERT_EQ(up(daemon, userA, config(userA, "anet")), ok);
    ASSERT_EQ(up(daemon, userB, config(userB, "bnet")), ok);
    writeFile(dir / "wireguard/hand.sock", "");

    EXPECT_EQ(statusOf(daemon, root), (Names{"adm0", "anet", "bnet", "hand"}));
    EXPECT_EQ(statusOf(daemon, userA), (Names{"anet"}));
    EXPECT_EQ(statusOf(daemon, userB), (Names{"bnet"}));

    // Each user's files of the others' names, and requests for the others' tunnels.
    const std::string callsBefore = calls();
    for (const uid_t user : {userA, userB}) {
        for (const std::string name : {"adm0", "hand", user == userA ? "bnet" : "anet"}) {
            SCOPED_TRACE(std::to_string(user) + " " + name);
            const std::string own = config(user, name);
            EXPECT_EQ(up(daemon, user, own), refusedLine);
            EXPECT_EQ(down(daemon, user, own), refusedLine);
            EXPECT_EQ(teardown(daemon, user, name), refusedLine);
            EXPECT_EQ(readFile(own), "[Interface]\nSaveConfig = true\n") << "written back for a refused request";
            EXPECT_TRUE(live(name));
        }
    }
    EXPECT_EQ(calls(), callsBefore) << "wg-quick ran for a refused request";
    EXPECT_EQ(readFile(dir / "ip.calls"), "") << "a refused teardown deleted an interface";

    // Of its own tunnel a user's up is what it always was, and its down runs.
    EXPECT_EQ(up(daemon, userA, config(userA, "anet")),
              R"({"success":false,"error":"wg-quick: `anet' already exists","exitCode":1})"
              "\n");
    EXPECT_EQ(down(daemon, userA, home(userA) + "/anet.conf"), R"({"success":true,"output":"down","exitCode":0})"
                                                               "\n");
    EXPECT_FALSE(live("anet"));
    EXPECT_EQ(statusOf(daemon, userA), Names{});

    // A down of a name that is not live at all: wg-quick says so, as before.
    EXPECT_EQ(down(daemon, userA, config(userA, "gone")),
              R"({"success":false,"error":"wg-quick: `gone' is not a WireGuard interface","exitCode":1})"
              "\n");
    EXPECT_EQ(teardown(daemon, userA, "gone"), R"({"success":false,"error":"Tunnel 'gone' nicht gefunden"})"
                                               "\n");

    // Root's requests are what they were: root takes a user's tunnel down.
    EXPECT_EQ(down(daemon, root, config(root, "bnet")), R"({"success":true,"output":"down","exitCode":0})"
                                                        "\n");
    EXPECT_EQ(statusOf(daemon, userB), Names{});
    EXPECT_EQ(teardown(daemon, root, "hand"), R"({"success":true,"output":"Tunnel hand entfernt","exitCode":0})"
                                              "\n");
    EXPECT_EQ(statusOf(daemon, root), (Names{"adm0"}));

    // A name that is free again is the next user's to bring up.
    EXPECT_EQ(up(daemon, userA, home(userA) + "/bnet.conf"), ok);
    EXPECT_EQ(statusOf(daemon, userA), (Names{"bnet"}));
    EXPECT_EQ(statusOf(daemon, userB), Names{});
    EXPECT_EQ(down(daemon, userB, home(userB) + "/bnet.conf"), refusedLine);
    EXPECT_EQ(readFile(home(userA) + "/adm0.conf"), "[Interface]\nSaveConfig = true\n");
    EXPECT_EQ(readFile(home(userB) + "/adm0.conf"), "[Interface]\nSaveConfig = true\n");
}

TEST_F(Ownership, TheRecordOutlivesARestartOfTheHelper)
{
    const std::string anet = config(userA, "anet");
    {
        TestDaemon first(dir, arguments());
        ASSERT_TRUE(first.started());
        ASSERT_EQ(up(first, userA, anet), R"({"success":true,"output":"up","exitCode":0})"
                                          "\n");
        EXPECT_EQ(first.terminate(), 0);
    }
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat((dir / "state").c_str(), &folder), 0);
    ASSERT_EQ(::stat((dir / "state/tunnel-owners").c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(file.st_uid, 0u);

    TestDaemon second(dir, arguments());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(statusOf(second, userA), (Names{"anet"}));
    EXPECT_EQ(statusOf(second, userB), Names{});
    EXPECT_EQ(down(second, userB, config(userB, "anet")), refusedLine);
    EXPECT_EQ(down(second, userA, anet), R"({"success":true,"output":"down","exitCode":0})"
                                         "\n");
    EXPECT_EQ(readFile(dir / "state/tunnel-owners"), "") << "the entry stayed when its tunnel went";
}

// The configuration of a tunnel of the user's own was renamed or removed while
// the tunnel was up: the tunnel is still the user's, and the application shows
// it among the foreign ones, where it can be torn down.
TEST_F(Ownership, AUsersOwnLeftOverStaysItsOwnAndCanBeTornDown)
{
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    const std::string path = config(userA, "left");
    ASSERT_EQ(up(daemon, userA, path), R"({"success":true,"output":"up","exitCode":0})"
                                       "\n");
    ASSERT_EQ(::unlink(path.c_str()), 0);

    EXPECT_EQ(statusOf(daemon, userA), (Names{"left"}));
    EXPECT_EQ(teardown(daemon, userB, "left"), refusedLine);
    EXPECT_EQ(teardown(daemon, userA, "left"), R"({"success":true,"output":"Tunnel left entfernt","exitCode":0})"
                                               "\n");
    EXPECT_EQ(readFile(dir / "ip.calls"), "link delete dev left\n");
    EXPECT_FALSE(live("left"));
    EXPECT_EQ(statusOf(daemon, userA), Names{});
    // Brought up again under that name, by hand: root's now, not the user's.
    writeFile(dir / "wireguard/left.sock", "");
    EXPECT_EQ(statusOf(daemon, userA), Names{});
    EXPECT_EQ(teardown(daemon, userA, "left"), refusedLine);
}

// One account's live tunnels are bounded; the bound is the account's own:
// another account and root bring theirs up as before, and a tunnel of the
// account's that goes down makes room for the next.
TEST_F(Ownership, AnAccountsLiveTunnelsAreBounded)
{
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    const std::string ok = R"({"success":true,"output":"up","exitCode":0})"
                           "\n";
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(up(daemon, userA, config(userA, "a" + std::to_string(i))), ok) << i;
    const std::string tooMany = R"({"success":false,"error":"Too many tunnels up for this user"})"
                                "\n";
    EXPECT_EQ(up(daemon, userA, config(userA, "a32")), tooMany);
    EXPECT_FALSE(live("a32"));
    // Its own live tunnel is no new one: wg-quick answers as ever.
    EXPECT_NE(up(daemon, userA, home(userA) + "/a0.conf").find("already exists"), std::string::npos);
    EXPECT_EQ(up(daemon, userB, config(userB, "b0")), ok);
    EXPECT_EQ(up(daemon, root, config(root, "r0")), ok);

    EXPECT_EQ(down(daemon, userA, home(userA) + "/a5.conf"), R"({"success":true,"output":"down","exitCode":0})"
                                                             "\n");
    EXPECT_EQ(up(daemon, userA, home(userA) + "/a32.conf"), ok);
    EXPECT_EQ(up(daemon, userA, config(userA, "a33")), tooMany);
}

// What the record file says is taken only while its tunnel is live; what is
// not a record line is passed over.
TEST(TunnelOwnersRecord, OnlyWhatIsStillLiveCounts)
{
    TempDir dir;
    HelperSettings settings;
    settings.runtimeDir = dir / "wireguard";
    settings.stateDir = dir / "state";
    ASSERT_EQ(::mkdir(settings.runtimeDir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(settings.stateDir.c_str(), 0755), 0);
    for (const char* live : {"anet", "bnet", "cnet", "dnet", "enet"})
        writeFile(settings.runtimeDir + "/" + live + ".sock", "");
    writeFile(settings.stateDir + "/tunnel-owners",
              "anet 1000 0\n"
              "gone 1000 0\n"        // its tunnel went while the helper was stopped
              "bnet 1001\n"          // a field short
              "cnet 1001 0 extra\n"  // a field over
              "dnet x 0\n"           // no uid
              "enet 4294967295 0\n"  // the kernel's "no user"
              "../x 1000 0\n"        // no interface name
              "\n",
              0600);
    TunnelOwners owners(settings);
    EXPECT_EQ(owners.ownerOf("anet"), 1000u);
    for (const char* none : {"gone", "bnet", "cnet", "dnet", "enet", "../x"})
        EXPECT_EQ(owners.ownerOf(none), std::nullopt) << none;
    EXPECT_EQ(owners.current({"anet"}), (std::map<std::string, uid_t>{{"anet", 1000}}));
    // The folder is made private, and the file holds only what counts.
    struct stat st {};
    ASSERT_EQ(::stat(settings.stateDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(readFile(settings.stateDir + "/tunnel-owners"), "anet 1000 0\n");

    // Gone meanwhile: dropped at the next look, from memory and file.
    ASSERT_EQ(::unlink((settings.runtimeDir + "/anet.sock").c_str()), 0);
    EXPECT_EQ(owners.current({}), (std::map<std::string, uid_t>{}));
    EXPECT_EQ(readFile(settings.stateDir + "/tunnel-owners"), "");
}

namespace {

// A listening socket node at PATH, as wireguard-go makes one; closing the
// descriptor leaves the node behind with nobody serving it, as a kill does.
int listenAt(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ADD_FAILURE() << "cannot listen at " << path;
        return -1;
    }
    return fd;
}

}  // namespace

// A tunnel whose wireguard-go was killed: its control socket stays, served by
// nobody. The name is free again for every account, and the dead node stays
// the owner's, to be torn down, until another node takes its place.
TEST(TunnelOwnersRecord, AKilledTunnelsSocketIsNotLiveAndStaysItsOwners)
{
    TempDir dir;
    HelperSettings settings;
    settings.runtimeDir = dir / "wireguard";
    settings.stateDir = dir / "state";
    ASSERT_EQ(::mkdir(settings.runtimeDir.c_str(), 0755), 0);
    const std::string node = settings.runtimeDir + "/anet.sock";
    {
        TunnelOwners owners(settings);
        const int served = listenAt(node);
        ASSERT_GE(served, 0);
        owners.record("anet", userA);
        EXPECT_TRUE(owners.isLive("anet"));
        EXPECT_EQ(owners.ownerOf("anet"), userA);
        ::close(served);

        EXPECT_FALSE(owners.isLive("anet")) << "a socket nobody serves counts as a live tunnel";
        EXPECT_EQ(owners.ownerOf("anet"), userA) << "the owner lost its dead socket";
        EXPECT_EQ(owners.current({"anet"}), (std::map<std::string, uid_t>{{"anet", userA}}));
    }
    // The record of it outlives a restart of the helper.
    TunnelOwners again(settings);
    EXPECT_EQ(again.ownerOf("anet"), userA);
    EXPECT_FALSE(again.isLive("anet"));

    // Another node under the name, dead as well: not the user's, even where
    // it is given the old one's inode number.
    ASSERT_EQ(::unlink(node.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a tick of the file clock
    const int other = listenAt(node);
    ASSERT_GE(other, 0);
    ::close(other);
    EXPECT_EQ(again.ownerOf("anet"), std::nullopt);
    EXPECT_EQ(readFile(settings.stateDir + "/tunnel-owners"), "");
}

TEST(TunnelOwnersRecord, AStateFolderThatIsNotTheHelpersOwnEndsTheStart)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
    writeFile(dir / "file", "");
    struct Case {
        const char* what;
        std::string folder;
    };
    std::vector<Case> cases = {
        {"a link to a folder", dir / "link"}, {"a file", dir / "file"}, {"below a file", dir / "file/state"}};
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir((dir / "theirs").c_str(), 0700), 0);
        ASSERT_EQ(::chown((dir / "theirs").c_str(), userA, userA), 0);
        cases.push_back({"another user's folder", dir / "theirs"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        EXPECT_EQ(TestDaemon::runToExit({"--socket=" + (dir / "s.sock"), "--runtime-dir=" + (dir / "wireguard"),
                                         "--state-dir=" + c.folder},
                                        log),
                  1);
        EXPECT_NE(log.find("[PellVeskHelper] Failed to start: "), std::string::npos) << log;
        EXPECT_FALSE(exists(dir / "s.sock")) << "the socket node outlived the failed start";
    }
}
