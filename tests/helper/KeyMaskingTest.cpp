#include "HelperResponse.h"
#include "KeyMasking.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string otherKey = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";
const std::string hidden = "(Schlüssel ausgeblendet)";
const std::string hiddenLine = "(Zeile ausgeblendet)";

}  // namespace

TEST(KeyMasking, NoKeyLeavesTheDaemonInAnAnswer)
{
    if (::access("/usr/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/bash";
    TempDir dir;
    // What wg setconf says of a misspelt key line, on both streams.
    writeScript(dir / "wg-quick", "echo \"Line unrecognized: \\`PresharedKy=" + key + "'\" >&2\n"
                                  "echo 'Configuration parsing error' >&2\n"
                                  "echo 'PrivateKey = " + otherKey + "'\n"
                                  "exit 1");
    writeFile(dir / "office.conf", "[Interface]\n", 0600);
    TestDaemon daemon(dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")});
    ASSERT_TRUE(daemon.started());
    const std::string line =
        ask(daemon.socketPath(), R"({"command":"up","configPath":")" + (dir / "office.conf") + R"("})");
    EXPECT_EQ(line.find(key.substr(0, 43)), std::string::npos) << line;
    EXPECT_EQ(line.find(otherKey.substr(0, 43)), std::string::npos) << line;
    const auto response = HelperResponse::decode(line.substr(0, line.find('\n')));
    ASSERT_TRUE(response) << line;
    EXPECT_EQ(response->error, "Line unrecognized: `" + hiddenLine + "'\nConfiguration parsing error");
    EXPECT_EQ(response->output, "PrivateKey = " + hidden);
    EXPECT_EQ(response->exitCode, 1);
}

namespace {

// Whether any 12 characters in a row of the key stand in the text.
bool showsPartOf(const std::string& text, const std::string& secret)
{
    for (std::size_t i = 0; i + 12 <= secret.size(); ++i) {
        if (text.find(secret.substr(i, 12)) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// The real wg reading the file, as wg-quick has it do (wg setconf): its own
// complaints quote whatever it could not read. Only the parse runs; no
// interface of that name exists, and none is made.
TEST(KeyMasking, NothingOfAMistypedKeyInWgsOwnComplaint)
{
    if (::access("/usr/bin/bash", X_OK) != 0 || ::access("/usr/bin/wg", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/bash and /usr/bin/wg (wireguard-tools)";
    const std::string bare = key.substr(0, 43);
    std::string bang = bare;
    bang[20] = '!';
    std::string urlSafe = key;
    urlSafe[7] = '-';
    struct Case {
        const char* what;
        std::string lines;
    };
    const Case cases[] = {
        {"without its =", "PrivateKey = " + bare + "\n"},
        {"one character dropped", "PrivateKey = " + key.substr(1) + "\n"},
        {"a '!' in place of one character", "PrivateKey = " + bang + "=\n"},
        {"a URL-safe '-'", "PrivateKey = " + urlSafe + "\n"},
        {"== padding", "PrivateKey = " + bare + "==\n"},
        {"a PresharedKey without =",
         "PrivateKey = " + otherKey + "\n[Peer]\nPublicKey = " + otherKey + "\nPresharedKey = " + bare + "\n"},
        {"split over two lines", "PrivateKey = " + key.substr(0, 20) + "\n" + key.substr(20) + "\n"},
        {"the second half of a split key", "PrivateKey = " + otherKey + "\n" + key.substr(20) + "\n"},
        {"a misspelt key line", "PrivateKy = " + key + "\n"},
    };
    TempDir dir;
    writeScript(dir / "wg-quick", "exec /usr/bin/wg setconf pvnokey0 \"$2\"");
    TestDaemon daemon(dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")});
    ASSERT_TRUE(daemon.started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "pvnokey0.conf", "[Interface]\n" + c.lines, 0600);
        const std::string line =
            ask(daemon.socketPath(), R"({"command":"up","configPath":")" + (dir / "pvnokey0.conf") + R"("})");
        const auto response = HelperResponse::decode(line.substr(0, line.find('\n')));
        ASSERT_TRUE(response) << line;
        EXPECT_FALSE(response->success);
        // wg did complain, and said where.
        EXPECT_NE(response->error.value_or("").find("Configuration parsing error"), std::string::npos) << line;
        EXPECT_NE(response->error.value_or("").find("ausgeblendet)'"), std::string::npos) << line;
        EXPECT_FALSE(showsPartOf(line, key)) << line;
    }
}

// The daemon knows the keys of the file it copied: what wg-quick and ip echo
// of them in pieces too short for the pattern rule is hidden as well. The
// stand-in reads the copy as wg-quick does and echoes its values cut where a
// blank or a "." cut them.
TEST(KeyMasking, PiecesOfTheFilesOwnKeysAreHiddenInTheAnswer)
{
    if (::access("/usr/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/bash";
    TempDir dir;
    writeScript(dir / "wg-quick",
                "while read -r line; do\n"
                "  case \"$line\" in\n"
                "  SaveConfig*) echo \"wg-quick: \\`${line#*= }' is neither true nor false\" >&2 ;;\n"
                "  MTU*) echo \"Error: argument \\\"${line#*= }\\\" is wrong: \\\"mtu\\\" value is "
                "invalid\" ;;\n"
                "  esac\n"
                "done < \"$2\"\n"
                "exit 1");
    const std::string first = key.substr(0, 21), second = key.substr(21, 22);
    const std::string shared = otherKey.substr(0, 22), rest = otherKey.substr(23);
    std::string configuration = "[Interface]\nPrivateKey = " + first + " " + second + "\nSaveConfig = " + first + " "
                                + second + "\nMTU = " + shared + "." + rest + "\n[Peer]\nPresharedKey = " + shared + "."
                                + rest + "\n";
    writeFile(dir / "office.conf", configuration, 0600);
    TestDaemon daemon(dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")});
    ASSERT_TRUE(daemon.started());
    const std::string line =
        ask(daemon.socketPath(), R"({"command":"up","configPath":")" + (dir / "office.conf") + R"("})");
    const auto response = HelperResponse::decode(line.substr(0, line.find('\n')));
    ASSERT_TRUE(response) << line;
    EXPECT_EQ(response->error, "wg-quick: `" + hidden + " " + hidden + "' is neither true nor false");
    // The "." is part of the PresharedKey's value as wg reads it: all of it goes.
    EXPECT_EQ(response->output, "Error: argument \"" + hidden + "\" is wrong: \"mtu\" value is invalid");
}
