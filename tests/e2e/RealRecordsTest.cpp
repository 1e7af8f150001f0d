/*
 * Runs the built helper daemon against the real wg-quick and openresolv inside private system
 * places. It seeds openresolv with records under names that system programs use. It then checks
 * that a user's tunnel named like any of them is refused for both up and down. A tunnel with a
 * name of its own must add its record and later remove it, leaving the others as before. The
 * fixture starts the helper in the background, allowed for one uid, and sends each request as that
 * uid through exchangeAsUser.
 */
#include "Command.h"
#include "Framing.h"
#include "HelperResponse.h"
#include "PrivateSystemPlaces.h"

#include <gtest/gtest.h>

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

// The built daemon, the real wg-quick and the real openresolv on a machine of
// the test's own: resolv.conf in its private /etc, openresolv's records in
// its own /run. The DHCP client, ifupdown and NetworkManager have their
// records; a user's tunnel, whatever its name, adds and removes only its own.
namespace {

PrivateSystemPlaces::Plan privatePlan()
{
    PrivateSystemPlaces::Plan plan;
    plan.emptied.push_back("/home");
    return plan;
}

// Entering the private places happens once, at static initialisation before any test. SetUp skips
// every test when it failed.
const bool inPrivatePlaces = PrivateSystemPlaces::enter(privatePlan());

constexpr uid_t user = 65534;
const std::string resolvconf = "/sbin/resolvconf";

// openresolv's records, each with its name servers, and resolv.conf made of them.
std::string records()
{
    std::string out;
    // -i lists openresolv's record names and -l each record's content. With resolv.conf appended,
    // the three outputs form one text to compare before and after. Error output is dropped.
    runShell(resolvconf + " -i 2>/dev/null; " + resolvconf + " -l 2>/dev/null; cat /etc/resolv.conf", &out);
    return out;
}

class RealRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each missing prerequisite skips the test while m_armed is still false, so TearDown then
        // does nothing.
        if (!inPrivatePlaces)
            GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        for (const char* tool : {"wg-quick", "wg", "wireguard-go", "ip"}) {
            if (runShell(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        }
        if (runShell("grep -q openresolv " + resolvconf + " 2>/dev/null") != 0)
            GTEST_SKIP() << "needs openresolv's resolvconf (scripts/bootstrap installs it)";
        m_armed = true;
        // mkdtemp replaces the Xs in place, so folder becomes the unique path.
        std::string folder = "/home/pv-records-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        // 0755 lets every user read and search the folder, not only its owner.
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        // The machine's own records, by the names their programs give them.
        ASSERT_EQ(runShell(": > /etc/resolv.conf && rm -rf /etc/resolvconf"), 0);
        for (const auto& [name, server] :
             {std::pair{"eth0.dhclient", "192.0.2.53"}, std::pair{"eth0.inet", "192.0.2.54"},
              std::pair{"NetworkManager", "192.0.2.55"}})
            ASSERT_EQ(runShell(std::string("echo 'nameserver ") + server + "' | " + resolvconf + " -a " + name), 0);
        // Finding the last added server shows the adds took effect; the assertion prints the whole
        // text if not.
        ASSERT_NE(records().find("nameserver 192.0.2.55"), std::string::npos) << records();

        // The helper's output goes to helper.log in the test folder, which failing assertions
        // print.
        m_helperPid = startBackground({PV_HELPER_BINARY, "--allow-uid=" + std::to_string(user)}, m_dir + "/helper.log");
        ASSERT_GT(m_helperPid, 0);
        ASSERT_TRUE(waitForListener(Framing::socketPath)) << readAll(m_dir + "/helper.log");
    }

    void TearDown() override
    {
        if (!m_armed)
            return;
        // Every config written is taken down whether or not it came up. Errors are discarded since
        // refused ones were never up.
        for (const std::string& name : m_names)
            runShell("wg-quick down '" + m_dir + "/" + name + ".conf' >/dev/null 2>&1");
        if (m_helperPid > 0) {
            ::kill(m_helperPid, SIGTERM);
            ::waitpid(m_helperPid, nullptr, 0);
        }
        // The error_code overload keeps remove_all from throwing in TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string writeConfig(const std::string& name, uid_t owner)
    {
        // The name is recorded before the file is written, so TearDown brings it down even if a
        // later step fails.
        m_names.push_back(name);
        std::string key;
        EXPECT_EQ(runShell("wg genkey", &key), 0);
        const std::string path = m_dir + "/" + name + ".conf";
        // Each config gets a fresh private key and the same address. Its DNS line makes wg-quick
        // register a name server through resolvconf under the tunnel's name.
        std::ofstream(path, std::ios::trunc)
            << "[Interface]\nPrivateKey = " + firstLine(key) + "\nAddress = 10.84.0.1/24\nDNS = 10.84.0.53\n";
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        // The file belongs to the uid the requests come from, readable only by it.
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }

    std::string ask(uid_t peer, const std::string& command, const std::string& path) const
    {
        // The request is one JSON line with the path inserted as it is, so the path must contain
        // no quote or backslash.
        return exchangeAsUser(peer, Framing::socketPath,
                              R"({"command":")" + command + R"(","configPath":")" + path + "\"}\n");
    }

    std::string m_dir;
    std::vector<std::string> m_names;
    pid_t m_helperPid = -1;
    bool m_armed = false;
};

}  // namespace

TEST_F(RealRecords, AUsersTunnelTouchesNoRecordButItsOwn)
{
    const std::string before = records();
    // lo.dnsmasq was never added in SetUp but must be refused all the same. The refusal therefore
    // goes by the name, not by which records exist.
    for (const char* name : {"eth0.dhclient", "eth0.inet", "NetworkManager", "lo.dnsmasq"}) {
        const std::string path = writeConfig(name, user);
        for (const char* command : {"up", "down"}) {
            SCOPED_TRACE(std::string(name) + ", " + command);
            EXPECT_EQ(ask(user, command, path),
                      "{\"success\":false,\"error\":\"Config file not allowed: name servers under a name resolvconf "
                      "keeps other records under\"}\n");
            // Every refusal, of down as well as up, must leave the records exactly as they were.
            EXPECT_EQ(records(), before);
        }
    }

    // A name of its own: its record comes and goes, the others stay.
    const std::string own = writeConfig("pvdns", user);
    // Only the first line of the answer is decoded; a missing or undecodable answer stops the
    // test.
    const auto up = HelperResponse::decode(firstLine(ask(user, "up", own)));
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->success) << up->error.value_or("") << readAll(m_dir + "/helper.log");
    const std::string during = records();
    EXPECT_NE(during.find("pvdns"), std::string::npos) << during;
    EXPECT_NE(during.find("nameserver 10.84.0.53"), std::string::npos) << during;
    // The three seeded servers must remain while the tunnel's own record is present.
    for (const char* other : {"192.0.2.53", "192.0.2.54", "192.0.2.55"})
        EXPECT_NE(during.find(other), std::string::npos) << during;
    const auto down = HelperResponse::decode(firstLine(ask(user, "down", own)));
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->success) << down->error.value_or("");
    // After down, the text must match the state taken before the first request, byte for byte.
    EXPECT_EQ(records(), before);
}
