/*
 * Tests teardownTunnel. It finds a tunnel's interface through NAME.name in the runtime folder, or
 * takes the name itself when NAME.sock or a WireGuard entry under the net folder exists, then runs
 * "ip link delete dev" and removes the tunnel's files. The fixture installs a fake ip that appends
 * its arguments to ip.record, so ipCalls() shows exactly which ip calls were made. Further cases
 * cover unusable names, unknown tunnels, a missing or hanging ip, and the daemon's JSON answer and
 * log line.
 */
#include "HelperSettings.h"
#include "Slowdown.h"
#include "SocketClient.h"
#include "Teardown.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace {

class Teardown : public ::testing::Test {
protected:
    // Unlike the Status fixture, both folders exist from the start.
    void SetUp() override
    {
        writeScript(dir / "ip", R"(echo "$*" >> "$(dirname "$0")/ip.record")");
        settings.runtimeDir = dir / "wireguard";
        settings.sysClassNetDir = dir / "net";
        settings.ipPath = dir / "ip";
        ASSERT_EQ(::mkdir(settings.runtimeDir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(settings.sysClassNetDir.c_str(), 0755), 0);
    }
    std::string runtime(const std::string& name) const { return settings.runtimeDir + "/" + name; }
    // Empty when ip never ran, because readFile gives "" for a missing file.
    std::string ipCalls() const { return readFile(dir / "ip.record"); }

    TempDir dir;
    HelperSettings settings;
};

// The response every completed teardown is expected to give. The cases here expect it even when ip
// is missing, hangs, or exits with 1.
HelperResponse removed(const std::string& name)
{
    HelperResponse r;
    r.success = true;
    r.output = "Tunnel " + name + " entfernt";
    r.exitCode = 0;
    return r;
}

}  // namespace

// Every such name must be refused as not found, with no ip call and no file removed.
TEST_F(Teardown, NamesThatAreNotPlainFileNamesTouchNothing)
{
    // Files such names would reach if they were used as paths.
    writeFile(dir / "x.name", "utun7");
    // "a\0b" cut at its NUL would reach this file. It names utun8, whose .sock is made on the next
    // line.
    writeFile(runtime("a"), "utun8");
    writeFile(runtime("utun8.sock"), "");
    for (const std::string& name :
         std::vector<std::string>{"../x", "", ".", "..", "a/b", "/etc/passwd", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(teardownTunnel(settings, name), HelperResponse::failure("Tunnel '" + name + "' nicht gefunden"));
    }
    EXPECT_EQ(ipCalls(), "");
    EXPECT_TRUE(exists(dir / "x.name"));
    EXPECT_TRUE(exists(runtime("a")));
    EXPECT_TRUE(exists(runtime("utun8.sock")));
}

// An unrelated .sock must not make another name count as a tunnel.
TEST_F(Teardown, UnknownTunnelIsNotFound)
{
    writeFile(runtime("other.sock"), "");
    EXPECT_EQ(teardownTunnel(settings, "office"), HelperResponse::failure("Tunnel 'office' nicht gefunden"));
    EXPECT_EQ(ipCalls(), "");
    EXPECT_TRUE(exists(runtime("other.sock")));
}

TEST_F(Teardown, RemovesInterfaceAndFiles)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // in the runtime folder; NAME.name holds "utun5\n"
        // When true, net/NAME is made with a WireGuard uevent, so the name resolves to a kernel
        // interface.
        bool kernelInterface;
        std::string name;
        std::string interface;
    };
    const Case cases[] = {
        {".name and its .sock", {"office.name", "utun5.sock"}, false, "office", "utun5"},
        {".sock already gone", {"office.name"}, false, "office", "utun5"},
        {"a userspace interface named after the tunnel", {"wg0.sock"}, false, "wg0", "wg0"},
        {"a kernel interface named after the tunnel", {}, true, "wgk", "wgk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& file : c.files)
            writeFile(runtime(file), file == c.name + ".name" ? "utun5\n" : "");
        if (c.kernelInterface) {
            ASSERT_EQ(::mkdir((settings.sysClassNetDir + "/" + c.name).c_str(), 0755), 0);
            writeFile(settings.sysClassNetDir + "/" + c.name + "/uevent", "DEVTYPE=wireguard\nINTERFACE=wgk\n");
        }
        ::unlink((dir / "ip.record").c_str());
        EXPECT_EQ(teardownTunnel(settings, c.name), removed(c.name));
        // The second line of each case shows that the interface is taken from the .name file when
        // one exists and is otherwise the tunnel name itself.
        EXPECT_EQ(ipCalls(), "link delete dev " + c.interface + "\n");
        EXPECT_FALSE(exists(runtime(c.name + ".name")));
        EXPECT_FALSE(exists(runtime(c.interface + ".sock")));
    }
}

// Without ip, the files are still removed and the teardown still succeeds.
TEST_F(Teardown, MissingIpDoesNotStopIt)
{
    settings.ipPath = dir / "no-ip";
    writeFile(runtime("office.name"), "utun5");
    writeFile(runtime("utun5.sock"), "");
    EXPECT_EQ(teardownTunnel(settings, "office"), removed("office"));
    EXPECT_FALSE(exists(runtime("office.name")));
    EXPECT_FALSE(exists(runtime("utun5.sock")));
}

// An ip that hangs, leaving a helper of its own in its group: the teardown
// goes on after the bound and leaves nothing of ip's running.
TEST_F(Teardown, HangingIpIsEndedAfterItsBound)
{
    // The script starts a background sleep, writes its pid to helper.pid, and then sleeps in the
    // foreground.
    writeScript(dir / "ip", "sleep 60 & echo $! > '" + (dir / "helper.pid") + "'; sleep 60");
    // A 500 ms bound against 60-second sleeps.
    settings.ipTimeout = std::chrono::milliseconds(500);
    writeFile(runtime("office.name"), "utun5");
    writeFile(runtime("utun5.sock"), "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(teardownTunnel(settings, "office"), removed("office"));
    // The time limit is multiplied by kSlowdown.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5) * kSlowdown);
    EXPECT_FALSE(exists(runtime("office.name")));
    EXPECT_FALSE(exists(runtime("utun5.sock")));
    std::ifstream in(dir / "helper.pid");
    pid_t left = 0;
    ASSERT_TRUE(in >> left);
    // Whoever inherited it reaps it in its own time: a zombie has ended.
    const auto running = [left] {
        std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
        std::string pid, comm, state;
        return stat >> pid >> comm >> state && state != "Z" && state != "X";
    };
    // The background sleep gets up to three seconds to be seen as ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running()) << "ip's own helper still runs";
}

// ip exits with 1 here, and the teardown still answers with success. The logged interface is taken
// from office.name.
TEST(TeardownThroughTheDaemon, AnswersAndLogsTheLine)
{
    TempDir dir;
    writeScript(dir / "ip", "exit 1");
    ASSERT_EQ(::mkdir((dir / "wireguard").c_str(), 0755), 0);
    writeFile(dir / "wireguard/office.name", "utun5\n");
    TestDaemon daemon(dir, {"--ip=" + (dir / "ip")});
    ASSERT_TRUE(daemon.started());
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"teardown","interfaceName":"office"})"),
              R"({"success":true,"output":"Tunnel office entfernt","exitCode":0})"
              "\n");
    EXPECT_NE(daemon.log().find("[PellVeskHelper] Torn down tunnel office (interface utun5)\n"), std::string::npos)
        << daemon.log();
    // A name carrying format directives is logged as it is.
    writeFile(dir / "wireguard/%s%n.name", "%x\n");
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"teardown","interfaceName":"%s%n"})"),
              R"({"success":true,"output":"Tunnel %s%n entfernt","exitCode":0})"
              "\n");
    EXPECT_NE(daemon.log().find("Torn down tunnel %s%n (interface %x)"), std::string::npos);
}
