/*
 * Tests how collectStatus builds the status answer. It gathers tunnels from .name and .sock
 * entries in a runtime folder and from WireGuard interfaces under a net folder, then takes their
 * figures from fake UAPI sockets and a fake wg script. The Status fixture points HelperSettings at
 * a TempDir, and lay() clears the previous scenario's servers, folders and wg.record before
 * building the next one, so several scenarios can run in one test. The fake wg appends its
 * arguments to wg.record, which lets the tests check whether wg ran and how. Dump-line parsing and
 * the caching of interface kinds have tests of their own.
 */
#include "FakeUapiServer.h"
#include "HelperSettings.h"
#include "KernelDump.h"
#include "SocketClient.h"
#include "StatusCollector.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

using Behaviour = FakeUapiServer::Behaviour;

// One scenario for lay(). It lists the entries of the runtime folder, the net interfaces with
// their uevent text, and the exact map collectStatus must return. The map is ordered by name,
// which is why the tests sort activeTunnels before comparing the two.
struct Fixture {
    const char* what;
    // Besides "/", the contents "serve" start a FakeUapiServer at that path that answers
    // utun5Answer; any other contents are written to the file as they are.
    std::vector<std::pair<std::string, std::string>> runtimeFiles;  // name, contents ("/" makes a folder)
    std::vector<std::pair<std::string, std::string>> netUevents;    // interface, uevent text
    std::map<std::string, TunnelStatus> expected;
};

// What a userspace tunnel utun5 says on its socket ("serve" in a fixture).
const std::string utun5Answer = FakeUapiServer::typicalAnswer({{"1700000000", "100", "200"}, {"0", "5", "7"}});
// The newest handshake of the two peers in utun5Answer (1700000000 rather than 0), with the other
// two figures summed: 100+5=105 and 200+7=207.
const TunnelStatus utun5Counters{1700000000, 105, 207};

// One dump for the kernel tunnels wgk and wgk2; wg lists userspace tunnels
// too, and their figures there are not the ones taken.
const char* fakeWg = R"(echo "$*" >> "$(dirname "$0")/wg.record"
[ "$*" = "show all dump" ] || exit 1
printf 'wgk\tPRIVATE\tPUBLIC\t51820\toff\n'
printf 'wgk\tK1\t(none)\t192.0.2.1:51820\t10.0.0.2/32\t1700000500\t1\t2\toff\n'
printf 'wgk2\tPRIVATE\tPUBLIC\t51821\toff\n'
printf 'wgk2\tK2\t(none)\t(none)\t10.0.1.0/24\t0\t10\t20\t25\n'
printf 'wgk2\tK3\t(none)\t(none)\t10.0.2.0/24\t1700000900\t1\t2\toff\n'
printf 'utun5\tPRIVATE\tPUBLIC\t0\toff\n'
printf 'utun5\tA\t(none)\t(none)\t(none)\t999\t9\t9\toff\n')";

// DEVTYPE=wireguard is what marks a net entry as a kernel tunnel. eth0's uevent has no such line,
// and eth0 is never listed.
const std::string wgkUevent = "INTERFACE=wgk\nDEVTYPE=wireguard\n";

class Status : public ::testing::Test {
protected:
    // wg is given as the only candidate, and the fallback points at a path that is never created,
    // so a dump can only come from the script written here.
    void SetUp() override
    {
        writeScript(dir / "wg", fakeWg);
        settings.runtimeDir = dir / "wireguard";
        settings.sysClassNetDir = dir / "net";
        settings.wgCandidates = {dir / "wg"};
        settings.wgFallback = dir / "no-wg";
    }
    // Builds one scenario from scratch. Earlier servers, both folders and wg.record are removed
    // first, so that only this scenario's wg calls are recorded. The runtime folder is made only
    // when the fixture has entries, so an empty list means the folder is absent; the net folder is
    // always made.
    void lay(const Fixture& f)
    {
        servers.clear();
        std::filesystem::remove_all(settings.runtimeDir);
        std::filesystem::remove_all(settings.sysClassNetDir);
        ::unlink((dir / "wg.record").c_str());
        if (!f.runtimeFiles.empty()) {
            // ASSERT_* inside a helper returns only from lay(), not from the test, so a failure
            // here shows up as a failed assertion while the caller goes on.
            ASSERT_EQ(::mkdir(settings.runtimeDir.c_str(), 0755), 0);
        }
        for (const auto& [name, contents] : f.runtimeFiles) {
            const std::string path = settings.runtimeDir + "/" + name;
            if (contents == "/")
                ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            else if (contents == "serve")
                serve(path, Behaviour::answer, utun5Answer);
            else
                writeFile(path, contents);
        }
        ::mkdir(settings.sysClassNetDir.c_str(), 0755);
        // Each interface becomes a folder holding a uevent file, the layout collectStatus reads
        // under sysClassNetDir.
        for (const auto& [name, uevent] : f.netUevents) {
            ASSERT_EQ(::mkdir((settings.sysClassNetDir + "/" + name).c_str(), 0755), 0);
            writeFile(settings.sysClassNetDir + "/" + name + "/uevent", uevent);
        }
    }
    // The server is kept in servers until the next lay() or the end of the test. A server that is
    // not listening stops this helper through the ASSERT.
    void serve(const std::string& path, Behaviour behaviour, const std::string& answer = std::string())
    {
        servers.push_back(std::make_unique<FakeUapiServer>(path, behaviour, answer));
        ASSERT_TRUE(servers.back()->listening());
    }

    // Removed together with everything in it when the fixture is destroyed.
    TempDir dir;
    HelperSettings settings;
    // Owns every fake socket of the current scenario; lay() clears it and serve() adds to it.
    std::vector<std::unique_ptr<FakeUapiServer>> servers;
};

}  // namespace

// lay() is never called here, so the runtime folder is never created, yet the daemon must still
// answer with success and with an empty list and an empty map.
TEST_F(Status, MissingRuntimeFolderGivesEmptyListAndMap)
{
    // The daemon's own runtime folder is the fixture's, and is not there.
    TestDaemon daemon(dir, {"--wg=" + (dir / "wg"), "--sys-class-net=" + settings.sysClassNetDir});
    ASSERT_TRUE(daemon.started());
    // These are equal because TestDaemon passes folder/wireguard, the same path that SetUp gives
    // settings.runtimeDir.
    ASSERT_EQ(daemon.runtimeDir(), settings.runtimeDir);
    ASSERT_FALSE(exists(settings.runtimeDir));
    // The daemon answers with one JSON line ending in a line feed.
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"status"})"),
              R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
              "\n");
}

TEST_F(Status, FixtureRuntimeFolders)
{
    // Used as a prefix of file names. Entries with such names must be left out while the other
    // entries of the same folder stay.
    const std::string notUtf8 = "\xff\xfe";
    // Expected maps traced from fakeWg: wgk2 sums K2 and K3, 10+1=11 and 20+2=22, and takes the
    // newer handshake, 1700000900 over 0. The utun5 lines in the dump are not used, because its
    // figures come from its socket. A .name file that points at an interface takes that
    // interface's .sock, so utun5 is not listed a second time.
    const Fixture fixtures[] = {
        {".name file whose interface is live",
         {{"office.name", "utun5\n"}, {"utun5.sock", "serve"}},
         {},
         {{"office", utun5Counters}}},
        {".name file whose interface is gone", {{"office.name", "utun5\n"}}, {}, {}},
        {".sock alone: tunnel named after the interface", {{"utun5.sock", "serve"}}, {}, {{"utun5", utun5Counters}}},
        {"a .sock that is no socket: listed, no figures", {{"wg0.sock", ""}}, {}, {{"wg0", {}}}},
        {".name claims its .sock; another .sock stands alone",
         {{"office.name", "utun5"}, {"utun5.sock", "serve"}, {"wg0.sock", ""}},
         {},
         {{"office", utun5Counters}, {"wg0", {}}}},
        {"kernel WireGuard interfaces, no runtime folder at all",
         {},
         {{"wgk", wgkUevent}, {"wgk2", "INTERFACE=wgk2\nDEVTYPE=wireguard\n"}, {"eth0", "INTERFACE=eth0\n"}},
         {{"wgk", {1700000500, 1, 2}}, {"wgk2", {1700000900, 11, 22}}}},
        {"kernel and userspace side by side",
         {{"utun5.sock", "serve"}},
         {{"wgk", wgkUevent}},
         {{"utun5", utun5Counters}, {"wgk", {1700000500, 1, 2}}}},
        {"a name that is not UTF-8 is left out, the others stay",
         {{notUtf8 + ".sock", ""}, {"good.sock", ""}, {notUtf8 + ".name", "utun5"}, {"utun5.sock", "serve"}},
         {},
         {{"good", {}}}},
        {"unreadable and non-UTF-8 .name files are skipped",
         {{"odd.name", "/"}, {"bad.name", "\xff"}, {"x.sock", ""}, {"notes.txt", "utun5"}},
         {},
         {{"x", {}}}},
    };
    // Every fixture runs in this one test. lay() resets the state between them, and SCOPED_TRACE
    // names the fixture in any failure message.
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.what);
        lay(f);
        const HelperResponse r = collectStatus(settings);
        EXPECT_TRUE(r.success);
        // Both optionals must be set before the dereferences below.
        ASSERT_TRUE(r.activeTunnels && r.tunnelStatus);
        std::vector<std::string> names = *r.activeTunnels;
        // Sorted, because the test sets no order for activeTunnels while the expected map is
        // ordered by name.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expectedNames;
        for (const auto& [name, status] : f.expected)
            expectedNames.push_back(name);
        EXPECT_EQ(names, expectedNames);
        // A tunnel without figures is expected as a default TunnelStatus{}.
        EXPECT_EQ(*r.tunnelStatus, f.expected);
        // The whole answer still encodes, whatever names lay in the folder.
        EXPECT_TRUE(r.encode().has_value());
    }
}

// With userspace tunnels only, wg must not run at all. With two kernel interfaces it must run
// exactly once for both.
TEST_F(Status, OneDumpForAllKernelTunnelsAndNoneWithoutThem)
{
    // The empty description is never traced; only the entries matter.
    lay({"", {{"a.sock", "serve"}, {"b.sock", "serve"}}, {}, {}});
    collectStatus(settings);
    EXPECT_FALSE(exists(dir / "wg.record")) << "wg ran for userspace tunnels";

    // wgk2's uevent has only the DEVTYPE line, which is still enough to make it a kernel tunnel.
    lay({"", {{"a.sock", "serve"}}, {{"wgk", wgkUevent}, {"wgk2", "DEVTYPE=wireguard\n"}}, {}});
    collectStatus(settings);
    // One "show all dump" line covers both wgk and wgk2.
    EXPECT_EQ(readFile(dir / "wg.record"), "show all dump\n");

    // Without wg the kernel tunnels are still listed, with zero counters.
    settings.wgCandidates = {dir / "not-there"};
    // Neither the candidate nor the fallback exists, so no dump is possible.
    const HelperResponse r = collectStatus(settings);
    EXPECT_EQ(r.tunnelStatus->at("wgk"), TunnelStatus{});
    EXPECT_EQ(r.tunnelStatus->at("wgk2"), TunnelStatus{});
    // The userspace figures do not depend on wg.
    EXPECT_EQ(r.tunnelStatus->at("a"), utun5Counters);
}

// The scenario mixes a good tunnel, one socket that never answers, one that floods, and a kernel
// tunnel. Each bad socket must lose only its own figures.
TEST_F(Status, AHungTunnelCostsOnlyItsOwnFigures)
{
    // office.name points at good, so good.sock is listed as office and not under its own name.
    lay({"", {{"good.sock", "serve"}, {"office.name", "good"}}, {{"wgk", wgkUevent}}, {}});
    // Added after lay(), so the runtime folder already exists and the server joins servers.
    serve(settings.runtimeDir + "/hung.sock", Behaviour::stall);
    serve(settings.runtimeDir + "/loud.sock", Behaviour::flood);
    const auto start = std::chrono::steady_clock::now();
    const HelperResponse r = collectStatus(settings);
    // The whole collection must end within three seconds, even with a socket that never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_TRUE(r.tunnelStatus);
    // hung and loud are still listed, with zero figures.
    EXPECT_EQ(*r.tunnelStatus,
              (std::map<std::string, TunnelStatus>{
                  {"office", utun5Counters}, {"hung", {}}, {"loud", {}}, {"wgk", {1700000500, 1, 2}}}));

    // wg itself hanging (on some other tunnel's socket): killed at its bound.
    writeScript(dir / "wg", "exec sleep 30");
    // writeScript swaps in the new wg by renaming, and the next collection runs this hanging
    // version.
    const auto again = std::chrono::steady_clock::now();
    const HelperResponse slow = collectStatus(settings);
    const auto took = std::chrono::steady_clock::now() - again;
    // At least the bound shows that wg was waited on up to wgDumpTimeout. Under bound plus three
    // seconds shows that it was then ended rather than left to sleep its 30 seconds.
    EXPECT_GE(took, settings.wgDumpTimeout);
    EXPECT_LT(took, settings.wgDumpTimeout + std::chrono::seconds(3));
    EXPECT_EQ(slow.tunnelStatus->at("wgk"), TunnelStatus{});
    // The userspace figures are still taken while the dump fails.
    EXPECT_EQ(slow.tunnelStatus->at("office"), utun5Counters);
}

// figuresFrom takes only peer lines of nine tab-separated fields for interfaces in the asked set.
// It sums the second and third figures and keeps the largest handshake. Interface lines have five
// fields, and the short and long lines here have eight and ten, so all of them give nothing.
TEST(KernelDumpLines, PeerLinesOfTheNamedInterfaces)
{
    // wgx is asked for, so that the case with wgo shows that only interfaces outside the set are
    // passed over.
    const std::set<std::string> asked = {"wgk", "wgx"};
    // The numbers case expects a handshake of 9, so a leading + is accepted. Its received sum
    // stays at INT64_MAX instead of overflowing.
    const std::tuple<const char*, std::string, std::map<std::string, TunnelStatus>> cases[] = {
        {"nothing", "", {}},
        {"interface line only: no figures", "wgk\tPRIV\tPUB\t51820\toff\n", {}},
        {"two peers summed, the newest handshake",
         "wgk\tPRIV\tPUB\t51820\toff\nwgk\tA\t(none)\t(none)\t(none)\t1700000000\t100\t200\toff\n"
         "wgk\tB\t(none)\t(none)\t(none)\t0\t5\t7\t25\n",
         {{"wgk", {1700000000, 105, 207}}}},
        {"carriage returns", "wgk\tA\t(none)\t(none)\t(none)\t12\t1\t2\toff\r\n", {{"wgk", {12, 1, 2}}}},
        {"interfaces not asked for are passed over",
         "wgo\tA\t(none)\t(none)\t(none)\t5\t1\t2\toff\nwgx\tA\t(none)\t(none)\t(none)\t6\t3\t4\toff\n",
         {{"wgx", {6, 3, 4}}}},
        {"a line with a field short or over is passed over",
         "wgk\tA\t(none)\t(none)\t5\t1\t2\toff\nwgk\tA\t(none)\t(none)\t(none)\t5\t1\t2\toff\textra\n",
         {}},
        {"numbers as before: signs, range, saturation",
         "wgk\tA\t(none)\t(none)\t(none)\t+9\t9223372036854775807\tx\toff\n"
         "wgk\tB\t(none)\t(none)\t(none)\t9223372036854775808\t9223372036854775807\t3\toff\n"
         "wgk\tC\t(none)\t(none)\t(none)\t-5\t1\t-3\toff\n",
         {{"wgk", {9, INT64_MAX, 0}}}},
    };
    for (const auto& [what, dump, expected] : cases) {
        SCOPED_TRACE(what);
        // Each case compares the whole result map, so any extra interface fails it.
        EXPECT_EQ(KernelDump::figuresFrom(dump, asked), expected);
    }
}

TEST_F(Status, TunnelsAreAskedAtTheSameTime)
{
    // An empty fixture clears the old state but makes no runtime folder, so the folder is made on
    // the next line.
    lay({"", {}, {}, {}});
    ASSERT_EQ(::mkdir(settings.runtimeDir.c_str(), 0755), 0);
    for (const char* name : {"a", "b", "c", "d"})
        serve(settings.runtimeDir + "/" + name + ".sock", Behaviour::late, utun5Answer);
    const auto start = std::chrono::steady_clock::now();
    const HelperResponse r = collectStatus(settings);
    // Each takes a quarter of a second to answer; one after the other, a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
    EXPECT_EQ(*r.tunnelStatus,
              (std::map<std::string, TunnelStatus>{
                  {"a", utun5Counters}, {"b", utun5Counters}, {"c", utun5Counters}, {"d", utun5Counters}}));
}

// An interface's kind is learnt once and then known again by its entry in the
// folder (name and inode), as sysfs keeps it for the life of the interface: a
// new interface under an old name (like a new index) is looked at anew, a
// renamed one keeps its kind under its new name, and one that is gone is
// forgotten.
TEST_F(Status, AnInterfaceKindBelongsToTheInterfaceNotToItsName)
{
    lay({"", {}, {{"wgk", wgkUevent}, {"eth0", "INTERFACE=eth0\n"}}, {}});
    const std::string net = settings.sysClassNetDir;
    // Runs a full collection and returns the listed names sorted.
    const auto listed = [&] {
        std::vector<std::string> names = *collectStatus(settings).activeTunnels;
        std::sort(names.begin(), names.end());
        return names;
    };
    // Made beside the old entry before that goes, so that the inode is surely new.
    const auto remake = [&](const std::string& name, const std::string& uevent) {
        // Both stats start zeroed, and the inode comparison below relies on them.
        struct stat before {
        }, after{};
        // ASSERTs inside this lambda return only from the lambda.
        ASSERT_EQ(::stat((net + "/" + name).c_str(), &before), 0);
        ASSERT_EQ(::mkdir((net + "/" + name + ".new").c_str(), 0755), 0);
        writeFile(net + "/" + name + ".new/uevent", uevent);
        // The old entry goes only once the new folder exists, so the filesystem cannot hand its
        // inode straight back.
        std::filesystem::remove_all(net + "/" + name);
        std::filesystem::rename(net + "/" + name + ".new", net + "/" + name);
        ASSERT_EQ(::stat((net + "/" + name).c_str(), &after), 0);
        // The cases below would prove nothing if the inode had stayed the same.
        ASSERT_NE(before.st_ino, after.st_ino);
    };
    using Names = std::vector<std::string>;
    // eth0's uevent lacks DEVTYPE=wireguard, so only wgk is listed.
    EXPECT_EQ(listed(), Names{"wgk"});

    // The same interfaces: their uevents are not read again.
    writeFile(net + "/wgk/uevent", "INTERFACE=wgk\n");
    writeFile(net + "/eth0/uevent", wgkUevent);
    // The files now say the opposite, yet the list is unchanged, because the kinds come from what
    // was learnt, keyed by name and inode.
    EXPECT_EQ(listed(), Names{"wgk"});

    // Both deleted and made again under the same names, the other way round.
    remake("wgk", "INTERFACE=wgk\n");
    remake("eth0", "INTERFACE=eth0\nDEVTYPE=wireguard\n");
    // New inodes force a fresh read: the remade wgk is no longer WireGuard, and the remade eth0
    // is.
    EXPECT_EQ(listed(), Names{"eth0"});

    // Renamed: the same interface, under its new name only.
    std::filesystem::rename(net + "/eth0", net + "/wgr");
    // A rename keeps the inode, so the entry keeps its kind under the new name wgr.
    EXPECT_EQ(listed(), Names{"wgr"});
    std::filesystem::rename(net + "/wgk", net + "/eth0");
    // The entry now named eth0 is the old wgk, which is not WireGuard. The name eth0 lending its
    // earlier kind would list it, and it is not listed.
    EXPECT_EQ(listed(), Names{"wgr"});

    // Gone, and a new one under the name it had.
    std::filesystem::remove_all(net + "/wgr");
    // wgr is gone and is dropped from the list.
    EXPECT_EQ(listed(), Names{});
    ASSERT_EQ(::mkdir((net + "/wgr").c_str(), 0755), 0);
    writeFile(net + "/wgr/uevent", "INTERFACE=wgr\n");
    // A new wgr without DEVTYPE is not listed, so the kind of the earlier wgr was not carried over
    // by name.
    EXPECT_EQ(listed(), Names{});
}
