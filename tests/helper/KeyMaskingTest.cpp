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
    const std::string line = ask(daemon.socketPath(), R"({"command":"up","configPath":")" + (dir / "office.conf") + R"("})");
    EXPECT_EQ(line.find(key.substr(0, 43)), std::string::npos) << line;
    EXPECT_EQ(line.find(otherKey.substr(0, 43)), std::string::npos) << line;
    const auto response = HelperResponse::decode(line.substr(0, line.find('\n')));
    ASSERT_TRUE(response) << line;
    EXPECT_EQ(response->error, "Line unrecognized: `PresharedKy=" + hidden + "'\nConfiguration parsing error");
    EXPECT_EQ(response->output, "PrivateKey = " + hidden);
    EXPECT_EQ(response->exitCode, 1);
}
