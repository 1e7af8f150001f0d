#include "Command.h"
#include "Framing.h"
#include "HelperResponse.h"
#include "PrivateSystemPlaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The built daemon and the real wg-quick, on a machine of the test's own: its
// own mount, PID and network namespaces (nothing but loopback), its own /run,
// /tmp and /home and private layers over /etc and /usr/local. A folder in
// /run that only root may read holds one file, whose name must never come
// back: not in an answer and not in resolv.conf. (resolv.conf is written by a
// stand-in resolvconf in the private /usr/local/bin, into the private /etc.)
namespace {

PrivateSystemPlaces::Plan privatePlan()
{
    PrivateSystemPlaces::Plan plan;
    plan.emptied.push_back("/home");
    return plan;
}

const bool inPrivatePlaces = PrivateSystemPlaces::enter(privatePlan());

constexpr uid_t user = 65534;
const std::string tunnel = "pvvalues";
const std::string secretFolder = "/run/pv-secret";
const std::string resolvConf = "/etc/resolv.conf";

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class RealValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inPrivatePlaces)
            GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        for (const char* tool : {"wg-quick", "wg", "wireguard-go", "ip"}) {
            if (runShell(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        }
        m_armed = true;
        std::string folder = "/home/pv-values-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        ASSERT_EQ(runShell("wg genkey", &m_privateKey), 0);
        m_privateKey = firstLine(m_privateKey);

        ASSERT_EQ(::mkdir(secretFolder.c_str(), 0700), 0);
        std::ofstream(secretFolder + "/" + m_marker) << "";
        // What resolvconf -a does with the records on its standard input.
        ASSERT_EQ(runShell("mkdir -p /usr/local/bin && printf '#!/bin/sh\\n[ \"$1\" = -a ] && cat >> " + resolvConf
                           + "\\nexit 0\\n' > /usr/local/bin/resolvconf && "
                             "chmod 0755 /usr/local/bin/resolvconf && : > "
                           + resolvConf),
                  0);

        m_helperPid = startBackground({PV_HELPER_BINARY, "--allow-uid=" + std::to_string(user)}, m_dir + "/helper.log");
        ASSERT_GT(m_helperPid, 0);
        ASSERT_TRUE(waitForListener(Framing::socketPath)) << readAll(m_dir + "/helper.log");
    }

    void TearDown() override
    {
        if (!m_armed)
            return;
        runShell("wg-quick down " + tunnel + " >/dev/null 2>&1; ip link delete dev " + tunnel + " 2>/dev/null");
        if (m_helperPid > 0) {
            ::kill(m_helperPid, SIGTERM);
            ::waitpid(m_helperPid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        std::filesystem::remove_all(secretFolder, ec);
    }

    // The tunnel's file, written by (and belonging to) `owner`.
    std::string writeConfig(const std::string& lines, uid_t owner) const
    {
        const std::string path = m_dir + "/" + tunnel + ".conf";
        std::ofstream(path, std::ios::trunc)
            << "[Interface]\nPrivateKey = " + m_privateKey + "\n" + replaced(lines, "SECRET", secretFolder);
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }

    std::string ask(uid_t peer, const std::string& command, const std::string& path) const
    {
        return exchangeAsUser(peer, Framing::socketPath,
                              R"({"command":")" + command + R"(","configPath":")" + path + "\"}\n");
    }

    static bool tunnelIsUp() { return runShell("ip link show dev " + tunnel + " >/dev/null 2>&1") == 0; }

    std::string m_dir;
    std::string m_privateKey;
    const std::string m_marker = "pv-marker-" + std::to_string(::getpid());
    pid_t m_helperPid = -1;
    bool m_armed = false;
};

}  // namespace

TEST_F(RealValues, AUsersValueThatWgQuickWouldExpandNeverListsRootsFolder)
{
    struct Case {
        const char* what;
        std::string lines;  // after the private key; SECRET is the folder only root may read
        const char* key;
    };
    const Case cases[] = {
        {"every name", "Address = SECRET/*\n", "Address"},
        {"name by name", "Address = SECRET/!(alpha*)\n", "Address"},
        {"whether a path exists", "Address = SECRET/pv-marke[r]-*\n", "Address"},
        {"behind a good address, spelt otherwise", "\taddress=10.79.0.1/24,SECRET/*\r\n", "Address"},
        {"to resolvconf", "Address = 10.79.0.1/24\nDNS = 10.7.0.53, SECRET/*\n", "DNS"},
        {"a search domain", "Address = 10.79.0.1/24\ndns = corp.example SECRET/pv-?*\n", "DNS"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"up", "down"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            const std::string answer = ask(user, command, writeConfig(c.lines, user));
            EXPECT_EQ(answer.find(m_marker), std::string::npos) << answer;
            EXPECT_EQ(answer, "{\"success\":false,\"error\":\"Config file not allowed: a value wg-quick would expand ("
                                  + std::string(c.key) + ")\"}\n");
            EXPECT_FALSE(tunnelIsUp());
        }
    }
    EXPECT_EQ(readAll(resolvConf).find(m_marker), std::string::npos) << readAll(resolvConf);

    // The user's tunnel with plain values comes up, name servers and all.
    const std::string plain =
        writeConfig("Address = 10.79.0.1/24, fd00:79::1/64\nDNS = 10.79.0.53, corp.example\n", user);
    const auto up = HelperResponse::decode(firstLine(ask(user, "up", plain)));
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->success) << up->error.value_or("") << readAll(m_dir + "/helper.log");
    EXPECT_TRUE(tunnelIsUp());
    EXPECT_NE(readAll(resolvConf).find("nameserver 10.79.0.53"), std::string::npos) << readAll(resolvConf);
    const auto down = HelperResponse::decode(firstLine(ask(user, "down", plain)));
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->success) << down->error.value_or("");
    EXPECT_FALSE(tunnelIsUp());
}

// Root's own requests are not checked: the same values, from root, do list
// the folder. That is what the user's refusal keeps from the user, and it
// shows that the marker would be seen.
TEST_F(RealValues, RootsOwnValuesAreExpandedAsBefore)
{
    const std::string address = ask(0, "up", writeConfig("Address = SECRET/*\n", 0));
    EXPECT_NE(address.find(m_marker), std::string::npos) << address;
    EXPECT_FALSE(tunnelIsUp());

    const std::string path = writeConfig("Address = 10.79.0.1/24\nDNS = 10.7.0.53, SECRET/*\n", 0);
    const auto up = HelperResponse::decode(firstLine(ask(0, "up", path)));
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->success) << up->error.value_or("");
    EXPECT_NE(readAll(resolvConf).find(m_marker), std::string::npos) << readAll(resolvConf);
    const auto down = HelperResponse::decode(firstLine(ask(0, "down", path)));
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->success) << down->error.value_or("");
}

// wg, run by wg-quick, quotes whatever it could not read as a key; ip quotes
// an address it could not read. Nothing of the key comes back.
TEST_F(RealValues, AMistypedKeyNeverComesBackFromTheRealWgQuick)
{
    std::string psk;
    ASSERT_EQ(runShell("wg genpsk", &psk), 0);
    psk = firstLine(psk);
    ASSERT_EQ(psk.size(), 44u);
    const std::string bare = psk.substr(0, 43);
    std::string bang = psk;
    bang[20] = '!';
    std::string urlSafe = psk;
    urlSafe[5] = '-';
    struct Case {
        const char* what;
        std::string lines;
        uid_t peer;
    };
    std::string peerKey;
    ASSERT_EQ(runShell("wg genkey | wg pubkey", &peerKey), 0);
    const std::string peer =
        "Address = 10.79.0.1/24\n[Peer]\nPublicKey = " + firstLine(peerKey) + "\nAllowedIPs = 10.79.0.2/32\n";
    const Case cases[] = {
        {"a PresharedKey without =", peer + "PresharedKey = " + bare + "\n", user},
        {"one character dropped", peer + "PresharedKey = " + psk.substr(1) + "\n", user},
        {"a '!' in place of one", peer + "PresharedKey = " + bang + "\n", user},
        {"a URL-safe '-'", peer + "PresharedKey = " + urlSafe + "\n", user},
        {"== padding", peer + "PresharedKey = " + bare + "==\n", user},
        {"split over two lines", peer + "PresharedKey = " + psk.substr(0, 20) + "\n" + psk.substr(20) + "\n", user},
        {"a misspelt key line", peer + "PresharedKy = " + psk + "\n", user},
        {"pasted into Address (root: a user's is refused)", "Address = " + psk + "\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = ask(c.peer, "up", writeConfig(c.lines, c.peer));
        const auto response = HelperResponse::decode(firstLine(answer));
        ASSERT_TRUE(response) << answer;
        EXPECT_FALSE(response->success) << answer;
        EXPECT_NE(answer.find("ausgeblendet)"), std::string::npos) << answer;
        for (std::size_t i = 0; i + 12 <= psk.size(); ++i)
            ASSERT_EQ(answer.find(psk.substr(i, 12)), std::string::npos) << answer;
        EXPECT_FALSE(tunnelIsUp());
    }
}
