#include "HelperSettings.h"
#include "RequestHandler.h"
#include "StatusCollector.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

struct Fixture {
    const char* what;
    std::vector<std::pair<std::string, std::string>> runtimeFiles;  // name, contents ("/" makes a folder)
    std::vector<std::pair<std::string, std::string>> netUevents;    // interface, uevent text
    std::map<std::string, TunnelStatus> expected;
};

// wg answers for utun5 and wgk; other interfaces have no peers.
const char* fakeWg = R"(echo "$*" >> "$(dirname "$0")/wg.record"
case "$2:$3" in
  utun5:latest-handshakes) printf 'A\t1700000000\nB\t0\n' ;;
  utun5:transfer) printf 'A\t100\t200\r\nB\t5\t7\r\n' ;;
  wgk:latest-handshakes) printf 'K\t1700000500\n' ;;
  wgk:transfer) printf 'K\t1\t2\n' ;;
esac)";

class Status : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeScript(dir / "wg", fakeWg);
        settings.runtimeDir = dir / "wireguard";
        settings.sysClassNetDir = dir / "net";
        settings.wgCandidates = {dir / "wg"};
        settings.wgFallback = dir / "no-wg";
    }
    void lay(const Fixture& f)
    {
        std::filesystem::remove_all(settings.runtimeDir);
        std::filesystem::remove_all(settings.sysClassNetDir);
        if (!f.runtimeFiles.empty()) {
            ASSERT_EQ(::mkdir(settings.runtimeDir.c_str(), 0755), 0);
        }
        for (const auto& [name, contents] : f.runtimeFiles) {
            if (contents == "/")
                ASSERT_EQ(::mkdir((settings.runtimeDir + "/" + name).c_str(), 0755), 0);
            else
                writeFile(settings.runtimeDir + "/" + name, contents);
        }
        ::mkdir(settings.sysClassNetDir.c_str(), 0755);
        for (const auto& [name, uevent] : f.netUevents) {
            ASSERT_EQ(::mkdir((settings.sysClassNetDir + "/" + name).c_str(), 0755), 0);
            writeFile(settings.sysClassNetDir + "/" + name + "/uevent", uevent);
        }
    }

    TempDir dir;
    HelperSettings settings;
};

const TunnelStatus utun5Counters{1700000000, 105, 207};

}  // namespace

TEST_F(Status, MissingRuntimeFolderGivesEmptyListAndMap)
{
    const Peer root{0, true};
    EXPECT_EQ(handleRequest(settings, R"({"command":"status"})", root),
              R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})");
}

TEST_F(Status, FixtureRuntimeFolders)
{
    const std::string notUtf8 = "\xff\xfe";
    const Fixture fixtures[] = {
        {".name file whose interface is live", {{"office.name", "utun5\n"}, {"utun5.sock", ""}}, {},
         {{"office", utun5Counters}}},
        {".name file whose interface is gone", {{"office.name", "utun5\n"}}, {}, {}},
        {".sock alone: tunnel named after the interface", {{"wg0.sock", ""}}, {}, {{"wg0", {}}}},
        {".name claims its .sock; another .sock stands alone",
         {{"office.name", "utun5"}, {"utun5.sock", ""}, {"wg0.sock", ""}}, {},
         {{"office", utun5Counters}, {"wg0", {}}}},
        {"kernel WireGuard interface, no runtime folder at all", {},
         {{"wgk", "INTERFACE=wgk\nDEVTYPE=wireguard\n"}, {"eth0", "INTERFACE=eth0\n"}},
         {{"wgk", {1700000500, 1, 2}}}},
        {"a name that is not UTF-8 is left out, the others stay",
         {{notUtf8 + ".sock", ""}, {"good.sock", ""}, {notUtf8 + ".name", "utun5"}, {"utun5.sock", ""}}, {},
         {{"good", {}}}},
        {"unreadable and non-UTF-8 .name files are skipped",
         {{"odd.name", "/"}, {"bad.name", "\xff"}, {"x.sock", ""}, {"notes.txt", "utun5"}}, {}, {{"x", {}}}},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.what);
        lay(f);
        const HelperResponse r = collectStatus(settings);
        EXPECT_TRUE(r.success);
        ASSERT_TRUE(r.activeTunnels && r.tunnelStatus);
        std::vector<std::string> names = *r.activeTunnels;
        std::sort(names.begin(), names.end());
        std::vector<std::string> expectedNames;
        for (const auto& [name, status] : f.expected)
            expectedNames.push_back(name);
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(*r.tunnelStatus, f.expected);
        // The whole answer still encodes, whatever names lay in the folder.
        EXPECT_TRUE(r.encode().has_value());
    }
}

TEST_F(Status, WgIsAskedForTheInterfaceAndMayBeMissing)
{
    lay({"", {{"office.name", "utun5\n"}, {"utun5.sock", ""}}, {}, {}});
    collectStatus(settings);
    EXPECT_EQ(readFile(dir / "wg.record"), "show utun5 latest-handshakes\nshow utun5 transfer\n");

    // Without wg the tunnel is still listed, with zero counters.
    settings.wgCandidates = {dir / "not-there"};
    const HelperResponse r = collectStatus(settings);
    EXPECT_EQ(r.activeTunnels, std::vector<std::string>{"office"});
    EXPECT_EQ(r.tunnelStatus->at("office"), TunnelStatus{});
}

TEST(StatusParsing, LatestHandshake)
{
    const std::pair<std::string, std::int64_t> cases[] = {
        {"", 0},
        {"A\t1700000000\nB\t0\n", 1700000000},
        {"A\t0\nB\t0", 0},
        {"A\t12\r\nB\t15\r\n", 15},
        {"A\tsoon\nB\t7", 7},
        {"A\t+9", 9},
        {"A\t-5", 0},
        {"A\t9223372036854775808\nB\t3", 3},
        {"A\t 5", 0},
        {"A\t\t42", 42},
        {"lonely", 0},
    };
    for (const auto& [output, expected] : cases) {
        SCOPED_TRACE(output);
        EXPECT_EQ(latestHandshakeFrom(output), expected);
    }
}

TEST(StatusParsing, Transfer)
{
    const std::tuple<std::string, std::int64_t, std::int64_t> cases[] = {
        {"", 0, 0},
        {"A\t100\t200\nB\t5\t7\n", 105, 207},
        {"A\t100\t200\r\nB\t5\t7\r\n", 105, 207},
        {"A\t100\nB\t5\t7", 5, 7},
        {"A\tx\t5\nB\t1\ty", 1, 5},
        {"A\t9223372036854775807\t1\nB\t9223372036854775807\t1", INT64_MAX, 2},
    };
    for (const auto& [output, rx, tx] : cases) {
        SCOPED_TRACE(output);
        const auto totals = transferFrom(output);
        EXPECT_EQ(totals.rxBytes, rx);
        EXPECT_EQ(totals.txBytes, tx);
    }
}
