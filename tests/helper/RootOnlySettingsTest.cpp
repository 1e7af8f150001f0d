/*
 * Checks that a user's configuration is refused before wg-quick runs when it sets FwMark, a Table
 * other than its own, or a ListenPort below 1024, or when it breaks the size and line-length
 * bounds, while root's files pass unchecked. The ConfigValues functions are tested on their own
 * first; then the same cases go through a TestDaemon whose wg-quick is a script that appends its
 * first argument to a "started" file. A refused request must leave that file absent, and an
 * accepted one must leave exactly the action in it. As root the file is given to nobody and asked
 * for as nobody; otherwise the test's own account stands in for the user.
 */
#include "ConfigValues.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// A user's configuration may not set what reaches beyond the user's own
// tunnel (a firewall mark, another routing table, a privileged port), nor be
// so large or have lines so long that wg-quick is still reading it when its
// time bound ends the up. Root's files are taken as they are.
namespace {

using namespace std::string_literals;

// Allowed to ask the daemon only when the test runs as root, through --allow-uid.
constexpr uid_t nobody = 65534;

// One configuration and its expected verdict, shared by the pure check and the daemon test.
struct SettingCase {
    const char* what;
    std::string lines;  // below "[Interface]"
    // The key the refusal names; nullopt means the lines are taken.
    std::optional<std::string> key;
};

const std::vector<SettingCase>& settingCases()
{
    // Built once and shared. The "s" literal is needed for the NUL case, because a plain C string
    // would end at the NUL byte.
    static const std::vector<SettingCase> cases = {
        {"a firewall mark", "FwMark = 51820\n", "FwMark"},
        {"a firewall mark that is off", "FwMark = off\n", "FwMark"},
        {"wg's reading: a blank inside the key", "Fw Mark = 51820\n", "FwMark"},
        {"lower case, tabs, a carriage return", "\tfwmark\t=0xca6c\r\n", "FwMark"},
        {"a NUL byte inside the key, which bash drops", "Fw\0Mark = 1\n"s, "FwMark"},
        {"in the [Peer] section", "[Peer]\nPublicKey = p\nFwMark = 1\n", "FwMark"},
        {"another tunnel's table", "Table = 51820\n", "Table"},
        {"the local table", "Table = local\n", "Table"},
        {"the main table", "table=main\n", "Table"},
        {"\"Off\", which wg-quick does not take for off", "Table = Off\n", "Table"},
        {"two words", "Table = off 5\n", "Table"},
        {"no \"=\": the whole line is the value", "Table\n", "Table"},
        {"a privileged port", "ListenPort = 53\n", "ListenPort"},
        {"the last privileged port", "ListenPort = 1023\n", "ListenPort"},
        {"a number that wraps to 53", "ListenPort = 65589\n", "ListenPort"},
        {"past the last port", "ListenPort = 65536\n", "ListenPort"},
        {"a service name", "ListenPort = domain\n", "ListenPort"},
        {"a sign", "ListenPort = +53\n", "ListenPort"},
        {"a blank inside the number, which wg drops", "ListenPort = 5 3\n", "ListenPort"},
        {"a leading zero", "ListenPort = 053\n", "ListenPort"},
        {"port 0", "ListenPort = 0\n", "ListenPort"},
        {"no value", "ListenPort =\n", "ListenPort"},
        {"wg's reading of the key", "Listen Port = 80\n", "ListenPort"},
        {"the first one counts", "ListenPort = 80\nFwMark = 1\n", "ListenPort"},
        {"tables of its own", "Table = auto\nTable = off\nTable = \nTable = off # not 51820\n", std::nullopt},
        {"ports of 1024 and above", "ListenPort = 1024\nListenPort = 51820\nListenPort=65535\nListenPort = 01024\n",
         std::nullopt},
        {"in comments", "# FwMark = 51820\nListenPort = 51820 # was 53\n", std::nullopt},
        {"longer keys", "FwMarks = 1\nTables = local\nListenPorts = 53\n", std::nullopt},
        {"the rest of a configuration",
         "PrivateKey = k\nAddress = 10.0.0.2/32\nMTU = 1380\n[Peer]\nAllowedIPs = 0.0.0.0/0\nEndpoint = a:53\n",
         std::nullopt},
    };
    return cases;
}

// A comment line of exactly bytes bytes with no line feed, for example lineOf(5) is "# xxx". bytes
// must be at least 2, because bytes - 2 is unsigned.
std::string lineOf(std::size_t bytes)
{
    return "# " + std::string(bytes - 2, 'x');
}

class RootOnlySettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unlike the other test files, root is not needed here; only bash for the wg-quick script.
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        writeScript(dir / "wg-quick", "echo \"$1\" >> '" + started() + "'\nexit 0");
    }
    std::string started() const { return dir / "started"; }

    // Every call overwrites the same office.conf. Only root can chown, so otherwise the file stays
    // the test's own.
    std::string writeConfig(const std::string& contents, uid_t owner) const
    {
        const std::string path = dir / "office.conf";
        writeFile(path, contents, 0600);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        }
        return path;
    }

    // As a user: nobody when the test runs as root, else the test's own account.
    std::string askAsUser(const TestDaemon& daemon, const std::string& action, const std::string& path) const
    {
        // The line has no line feed of its own; the exchangeAs branch adds one.
        const std::string request = R"({"command":")" + action + R"(","configPath":")" + path + R"("})";
        return ::geteuid() == 0 ? exchangeAs(nobody, daemon.socketPath(), request + "\n").received
                                : ask(daemon.socketPath(), request);
    }

    std::vector<std::string> arguments() const
    {
        std::vector<std::string> a = {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")};
        if (::geteuid() == 0)
            a.push_back("--allow-uid=" + std::to_string(nobody));
        return a;
    }

    TempDir dir;
};

}  // namespace

TEST(ConfigValues, SettingsOnlyRootMayMake)
{
    for (const SettingCase& c : settingCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConfigValues::firstRootOnlyKey("[Interface]\n" + c.lines), c.key);
    }
    // Empty text yields no key, and a bare "FwMark" with no section header is still reported.
    EXPECT_EQ(ConfigValues::firstRootOnlyKey(""), std::nullopt);
    EXPECT_EQ(ConfigValues::firstRootOnlyKey("FwMark"), "FwMark");
}

TEST(ConfigValues, LinesAreMeasuredUpToTheirLineFeed)
{
    const std::size_t most = ConfigValues::maxLineBytes;
    struct Case {
        const char* what;
        std::string configuration;
        bool overlong;
    };
    // Each lineOf(most) line is exactly the limit. A carriage return or NUL right after it makes
    // the line one byte too long, while most * 4 empty lines stay within the bound.
    const Case cases[] = {
        {"the longest line, then a line feed", lineOf(most) + "\n[Interface]\n", false},
        {"the longest line as the last one", "[Interface]\n" + lineOf(most), false},
        {"one byte more", "[Interface]\n" + lineOf(most + 1) + "\n", true},
        {"one byte more, last", "[Interface]\n" + lineOf(most + 1), true},
        {"a carriage return counts", "[Interface]\n" + lineOf(most) + "\r\n", true},
        {"NUL bytes count", "[Interface]\n" + lineOf(most) + "\0"s, true},
        {"many short lines", std::string(most * 4, '\n'), false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConfigValues::hasOverlongLine(c.configuration), c.overlong);
    }
}

TEST_F(RootOnlySettings, UsersFileIsRefusedBeforeAnythingRuns)
{
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    for (const SettingCase& c : settingCases()) {
        for (const char* action : {"up", "down"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + action);
            ::unlink(started().c_str());
            const std::string answer = askAsUser(daemon, action, writeConfig("[Interface]\n" + c.lines, nobody));
            // A refusal must name the key and keep wg-quick from running; an accepted file must
            // run it once with the action.
            if (c.key) {
                EXPECT_EQ(answer,
                          "{\"success\":false,\"error\":\"Config file not allowed: a setting only root may make ("
                              + *c.key + ")\"}\n");
                EXPECT_FALSE(exists(started())) << "wg-quick was started";
            } else {
                EXPECT_EQ(answer, "{\"success\":true,\"exitCode\":0}\n");
                EXPECT_EQ(readFile(started()), std::string(action) + "\n");
            }
        }
    }
}

TEST_F(RootOnlySettings, UsersFileStaysWithinTheBounds)
{
    const std::string head = "[Interface]\n";
    const std::size_t most = ConfigValues::maxUserFileBytes;
    const std::string longestLine = lineOf(ConfigValues::maxLineBytes) + "\n";
    // With the 16 KiB and 2048 bytes the refusals name, each longest line is 2049 bytes: 12 + 7 *
    // 2049 = 14355 fits, an eighth line would not, and 2029 line feeds pad the file to exactly
    // 16384.
    std::string largest = head;
    while (largest.size() + longestLine.size() <= most)
        largest += longestLine;
    largest += std::string(most - largest.size(), '\n');
    ASSERT_EQ(largest.size(), most);
    struct Case {
        const char* what;
        std::string contents;
        const char* refusal;  // nothing: taken
    };
    const Case cases[] = {
        {"the largest file, of the longest lines", largest, nullptr},
        {"one byte more", largest + "\n", "larger than 16 KiB"},
        {"a line one byte too long", head + lineOf(ConfigValues::maxLineBytes + 1) + "\n",
         "a line longer than 2048 bytes"},
        {"a long last line without a line feed", head + lineOf(ConfigValues::maxLineBytes + 1),
         "a line longer than 2048 bytes"},
    };
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(started().c_str());
        const std::string answer = askAsUser(daemon, "up", writeConfig(c.contents, nobody));
        if (c.refusal) {
            EXPECT_EQ(answer,
                      "{\"success\":false,\"error\":\"Config file not allowed: " + std::string(c.refusal) + "\"}\n");
            EXPECT_FALSE(exists(started())) << "wg-quick was started";
        } else {
            EXPECT_EQ(answer, "{\"success\":true,\"exitCode\":0}\n");
            EXPECT_TRUE(exists(started()));
        }
    }
}

// Root's own files are not looked at for these: its FwMark, its table and its
// large file reach wg-quick.
TEST_F(RootOnlySettings, RootsFileIsTakenAsItIs)
{
    // Asking as root needs the test itself to run as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: asks as root";
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    // The second file breaks both user bounds at once: its single line is longer than the whole
    // user file may be.
    const std::string files[] = {
        "[Interface]\nFwMark = 51820\nTable = 51820\nListenPort = 53\n",
        "[Interface]\n" + lineOf(ConfigValues::maxUserFileBytes + 1),
    };
    for (const std::string& contents : files) {
        ::unlink(started().c_str());
        // Owned by root, so the daemon must take it as it is.
        const std::string path = writeConfig(contents, 0);
        EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"up","configPath":")" + path + R"("})"),
                  "{\"success\":true,\"exitCode\":0}\n");
        EXPECT_EQ(readFile(started()), "up\n");
    }
}
