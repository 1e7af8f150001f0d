#include "ConfigCommands.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

// wg-quick runs PreUp, PostUp, PreDown and PostDown through bash as root. A
// user's configuration must never get that far: the daemon refuses it before
// anything is started, up or down; only root's own requests may carry them.
namespace {

using namespace std::string_literals;

constexpr uid_t nobody = 65534;

// A wg-quick at its most willing: every command line of every section is run,
// for up and down alike, read the way wg-quick reads them. It notes each
// start, so a refused request shows that nothing was started at all.
std::string standInWgQuick(const std::string& started)
{
    return "echo \"$1\" >> '" + started + "'\n"
           "shopt -s extglob nocasematch\n"
           "while read -r line || [[ -n $line ]]; do\n"
           "  stripped=\"${line%%\\#*}\"\n"
           "  key=\"${stripped%%=*}\"; key=\"${key##*([[:space:]])}\"; key=\"${key%%*([[:space:]])}\"\n"
           "  value=\"${stripped#*=}\"; value=\"${value##*([[:space:]])}\"; value=\"${value%%*([[:space:]])}\"\n"
           "  case \"$key\" in PreUp|PostUp|PreDown|PostDown) (eval \"$value\") ;; esac\n"
           "done < \"$2\"\n"
           "echo done";
}

struct LineCase {
    const char* what;
    std::string lines;               // below "[Interface]"; "MARK" is the marker's path
    std::optional<std::string> key;  // the refused key; nothing: accepted
};

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

const std::vector<LineCase>& lineCases()
{
    static const std::vector<LineCase> cases = {
        {"lower case, no blanks", "postup=touch MARK\n", "PostUp"},
        {"blanks around the key", " PreUp = touch MARK\n", "PreUp"},
        {"upper case", "POSTDOWN = touch MARK\n", "PostDown"},
        {"tabs and a carriage return", "\tPreDown\t=\ttouch MARK\r\n", "PreDown"},
        {"a comment after the command", "PostUp = touch MARK # a note\n", "PostUp"},
        {"in the [Peer] section", "Address = 10.0.0.2/32\n\n[Peer]\nAllowedIPs = 10.0.0.0/24\nPostUp = touch MARK\n",
         "PostUp"},
        {"NUL bytes inside the key, which bash drops", "Post\0U\0p = touch MARK\n"s, "PostUp"},
        {"the last line without a line feed", "Address = 10.0.0.2/32\nPreUp = touch MARK", "PreUp"},
        {"a key without \"=\"", "PostDown\n", "PostDown"},
        {"the key in a comment only", "# PostUp = touch MARK\n", std::nullopt},
        {"the key in a comment after a value", "Address = 10.0.0.2/32 # PostUp = touch MARK\n", std::nullopt},
        {"a longer key", "PostUps = touch MARK\n", std::nullopt},
        {"a blank inside the key", "Post Up = touch MARK\n", std::nullopt},
    };
    return cases;
}

class CommandLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        writeScript(dir / "wg-quick", standInWgQuick(started()));
    }
    std::vector<std::string> tools() const { return {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")}; }
    std::string started() const { return dir / "started"; }
    std::string marker() const { return dir / "marker"; }

    // The file of the case, the peer's own (nobody's when the tests run as root).
    std::string writeCase(const LineCase& c) const
    {
        const std::string path = dir / "office.conf";
        writeFile(path, "[Interface]\n" + replaced(c.lines, "MARK", marker()), 0600);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(path.c_str(), nobody, nobody), 0);
        }
        return path;
    }

    static std::string request(const char* action, const std::string& path)
    {
        return R"({"command":")" + std::string(action) + R"(","configPath":")" + path + R"("})";
    }

    TempDir dir;
};

}  // namespace

TEST(ConfigCommands, KeysAreReadTheWayWgQuickReadsThem)
{
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConfigCommands::firstCommandKey("[Interface]\n" + c.lines), c.key);
    }
    EXPECT_EQ(ConfigCommands::firstCommandKey(""), std::nullopt);
    EXPECT_EQ(ConfigCommands::firstCommandKey("PreDown = a\nPostUp = b\n"), "PreDown");
}

// The daemon is asked by an ordinary user: as root, by nobody (allowed with
// --allow-uid); otherwise by the user running the tests, which is not root.
TEST_F(CommandLines, UsersConfigurationWithCommandsIsRefusedBeforeAnythingRuns)
{
    const bool root = ::geteuid() == 0;
    std::vector<std::string> arguments = tools();
    if (root)
        arguments.push_back("--allow-uid=" + std::to_string(nobody));
    TestDaemon daemon(dir, arguments);
    ASSERT_TRUE(daemon.started());
    auto askAsUser = [&](const std::string& line) {
        return root ? exchangeAs(nobody, daemon.socketPath(), line + "\n").received : ask(daemon.socketPath(), line);
    };
    for (const LineCase& c : lineCases()) {
        for (const char* action : {"up", "down"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + action);
            ::unlink(started().c_str());
            const std::string answer = askAsUser(request(action, writeCase(c)));
            if (c.key) {
                EXPECT_EQ(answer, "{\"success\":false,\"error\":\"Config file not allowed: runs commands (" + *c.key
                                      + ")\"}\n");
                EXPECT_FALSE(exists(started())) << "wg-quick was started";
            } else {
                EXPECT_EQ(answer, R"({"success":true,"output":"done","exitCode":0})"
                                  "\n");
                EXPECT_EQ(readFile(started()), std::string(action) + "\n");
            }
            ASSERT_FALSE(exists(marker())) << "a command of the configuration ran";
        }
    }
}

TEST_F(CommandLines, RootsOwnRequestsStillRunThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only a root peer may bring up a configuration with commands";
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    for (const LineCase& c : lineCases()) {
        if (!c.key || c.lines.find("MARK") == std::string::npos)
            continue;
        for (const char* action : {"up", "down"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + action);
            const std::string path = writeCase(c);
            ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
            EXPECT_EQ(ask(daemon.socketPath(), request(action, path)),
                      R"({"success":true,"output":"done","exitCode":0})"
                      "\n");
            EXPECT_TRUE(exists(marker()));
            ::unlink(marker().c_str());
        }
    }
}
