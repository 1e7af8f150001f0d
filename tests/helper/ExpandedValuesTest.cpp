#include "ConfigValues.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// wg-quick splits the values of Address and DNS unquoted, as root, so a file
// name pattern in them lists a folder that only root may read: in wg-quick's
// complaint, or in resolv.conf. A user's configuration with such a value is
// refused before anything starts.
namespace {

using namespace std::string_literals;

constexpr uid_t nobody = 65534;

// wg-quick's own reading of the two keys, in every section, and what it does
// with them: the addresses go into the complaint of the ip command, the name
// servers and search domains into resolv.conf.
std::string standInWgQuick(const std::string& started, const std::string& resolvConf)
{
    return "echo \"$1\" >> '" + started + "'\n"
           "shopt -s extglob nocasematch\n"
           "ADDRESSES=(); DNS=()\n"
           "while read -r line || [[ -n $line ]]; do\n"
           "  stripped=\"${line%%\\#*}\"\n"
           "  key=\"${stripped%%=*}\"; key=\"${key##*([[:space:]])}\"; key=\"${key%%*([[:space:]])}\"\n"
           "  value=\"${stripped#*=}\"; value=\"${value##*([[:space:]])}\"; value=\"${value%%*([[:space:]])}\"\n"
           "  case \"$key\" in\n"
           "  Address) ADDRESSES+=( ${value//,/ } ) ;;\n"
           "  DNS) for v in ${value//,/ }; do DNS+=( $v ); done ;;\n"
           "  esac\n"
           "done < \"$2\"\n"
           "[[ ${#DNS[@]} -eq 0 ]] || printf 'nameserver %s\\n' \"${DNS[@]}\" >> '" + resolvConf + "'\n"
           "echo \"Error: any valid prefix is expected rather than ${ADDRESSES[*]}\" >&2\n"
           "exit 1";
}

// A case is refused when `key` holds a value, and that value names the key the daemon's error must
// report.
struct ValueCase {
    const char* what;
    std::string lines;               // below "[Interface]"; SECRET is the folder only root may read
    std::optional<std::string> key;  // the refused key; nothing: accepted
};

// The search resumes after the inserted text, so a replacement that itself contains `what` is not
// replaced again.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

const std::vector<ValueCase>& valueCases()
{
    // The reported key is the first offending line in file order: in "Address first, then DNS" the
    // DNS line comes first, so DNS is expected. These cases expect a backslash and the letter g to
    // be refused in Address, while hex letters such as "AB" are accepted.
    static const std::vector<ValueCase> cases = {
        {"every name in the folder", "Address = SECRET/*\n", "Address"},
        {"name by name", "Address = SECRET/!(alpha*)\n", "Address"},
        {"whether a path exists", "Address = SECRET/pv-marke[r]*\n", "Address"},
        {"behind a good address", "Address = 10.0.0.2/32, SECRET/?*\n", "Address"},
        {"lower case, no blanks", "address=SECRET/*\n", "Address"},
        {"tabs and a carriage return", "\tADDRESS\t=\t10.0.0.2/32,SECRET/*\r\n", "Address"},
        {"NUL bytes inside the key, which bash drops", "Addr\0ess = SECRET/*\n"s, "Address"},
        {"a NUL byte before the pattern", "Address = 10.0.0.2/32 \0SECRET/*\n"s, "Address"},
        {"in the [Peer] section", "Address = 10.0.0.2/32\n[Peer]\nAllowedIPs = 10.0.0.0/24\nAddress = SECRET/*\n",
         "Address"},
        {"the last line without a line feed", "Address = 10.0.0.2/32\nDNS = SECRET/*", "DNS"},
        {"into resolv.conf", "DNS = 10.7.0.53, SECRET/*\n", "DNS"},
        {"a search domain that is a pattern", "dns = corp.example SECRET/pv-*\n", "DNS"},
        {"a backslash", "Address = 10.0.0.2\\/32\n", "Address"},
        {"a letter beyond f", "Address = 10.0.0.2/32, g::1\n", "Address"},
        {"Address first, then DNS", "DNS = SECRET/*\nAddress = SECRET/*\n", "DNS"},
        {"addresses of both kinds", "Address = 10.0.0.2/32, fd00:AB::2/128\n", std::nullopt},
        {"name servers and search domains", "DNS = 10.0.0.1, fd00::53 corp-net.example_1\n", std::nullopt},
        {"a pattern in a comment", "Address = 10.0.0.2/32 # SECRET/*\n# DNS = SECRET/*\n", std::nullopt},
        {"a longer key", "Addresses = SECRET/*\n", std::nullopt},
        {"a key that is not expanded", "MTU = SECRET/*\n", std::nullopt},
        {"a blank inside the key", "Add ress = SECRET/*\n", std::nullopt},
    };
    return cases;
}

class ExpandedValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        writeScript(dir / "wg-quick", standInWgQuick(started(), resolvConf()));
        // The folder's one name, which no answer may show.
        ASSERT_EQ(::mkdir(secret().c_str(), 0700), 0);
        // The "pv-marke[r]*" case matches only this name, so that pattern tells whether the file
        // exists.
        writeFile(secret() + "/" + marker, "", 0600);
    }
    std::string started() const { return dir / "started"; }
    std::string resolvConf() const { return dir / "resolv.conf"; }
    std::string secret() const { return dir / "secret"; }

    // When the tests run as root, the file is given to nobody so that the daemon sees a user's
    // configuration.
    std::string writeCase(const ValueCase& c) const
    {
        const std::string path = dir / "office.conf";
        writeFile(path, "[Interface]\n" + replaced(c.lines, "SECRET", secret()), 0600);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(path.c_str(), nobody, nobody), 0);
        }
        return path;
    }

    const std::string marker = "pv-marker-" + std::to_string(::getpid());
    TempDir dir;
};

}  // namespace

// The parser reads only text, so any path can replace SECRET and no folder is needed.
TEST(ConfigValues, ValuesAreReadTheWayWgQuickReadsThem)
{
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConfigValues::firstExpandingKey("[Interface]\n" + replaced(c.lines, "SECRET", "/run/secret")), c.key);
    }
    EXPECT_EQ(ConfigValues::firstExpandingKey(""), std::nullopt);
    EXPECT_EQ(ConfigValues::firstExpandingKey("Address"), "Address");  // no "=": the whole line is the value
    // Without "=", the value is the whole line. "Address" holds letters beyond f and is refused,
    // while "DNS" is a plain name and is accepted.
    EXPECT_EQ(ConfigValues::firstExpandingKey("DNS"), std::nullopt);
    // Empty values expand to nothing and pass.
    EXPECT_EQ(ConfigValues::firstExpandingKey("Address =\nDNS =\n"), std::nullopt);
}

// The stand-in does list the folder when it gets the file: the cases would
// show the marker if the daemon let them through.
TEST_F(ExpandedValues, TheStandInShowsTheFolder)
{
    std::string output;
    const std::string path = writeCase(valueCases().front());
    FILE* run = ::popen(("/usr/bin/bash '" + (dir / "wg-quick") + "' up '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;)
        output.append(buffer, n);
    ::pclose(run);
    EXPECT_NE(output.find(marker), std::string::npos) << output;
}

TEST_F(ExpandedValues, UsersConfigurationIsRefusedBeforeAnythingRuns)
{
    const bool root = ::geteuid() == 0;
    std::vector<std::string> arguments = {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")};
    if (root)
        arguments.push_back("--allow-uid=" + std::to_string(nobody));
    TestDaemon daemon(dir, arguments);
    ASSERT_TRUE(daemon.started());
    for (const ValueCase& c : valueCases()) {
        for (const char* action : {"up", "down"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + action);
            ::unlink(started().c_str());
            const std::string request =
                R"({"command":")" + std::string(action) + R"(","configPath":")" + writeCase(c) + R"("})";
            // As root the request is sent as nobody, which the daemon allows through --allow-uid.
            const std::string answer = root ? exchangeAs(nobody, daemon.socketPath(), request + "\n").received
                                            : ask(daemon.socketPath(), request);
            // This is checked for every case, whether refused or accepted.
            EXPECT_EQ(answer.find(marker), std::string::npos) << answer;
            if (c.key) {
                EXPECT_EQ(answer,
                          "{\"success\":false,\"error\":\"Config file not allowed: a value wg-quick would expand ("
                              + *c.key + ")\"}\n");
                EXPECT_FALSE(exists(started())) << "wg-quick was started";
            } else {
                EXPECT_NE(answer.find("\"exitCode\":1"), std::string::npos) << answer;
                EXPECT_EQ(readFile(started()), std::string(action) + "\n");
            }
        }
    }
    // Accepted DNS cases did write to resolv.conf, so the check is that the marker never appears
    // there.
    EXPECT_EQ(readFile(resolvConf()).find(marker), std::string::npos) << readFile(resolvConf());
}
