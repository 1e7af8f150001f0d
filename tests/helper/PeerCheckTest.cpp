/*
 * Tests that the helper daemon checks the connecting peer's uid before it does anything with a
 * request. Root is always served, other uids only when named by --allow-uid, and an allowed user
 * only with configuration files it owns. Each fixture test starts a TestDaemon over a temp folder
 * and speaks to it as another uid through exchangeAs, which is why SetUp needs root. The bash tool
 * is a probe, and the tests read the presence of bash.record as proof that it ran. The last two
 * tests cover the connection slots that silent strangers may hold, and takeRequest's order of
 * checks.
 */
#include "ProbeRecord.h"
#include "RequestHandler.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The "other user" of these tests; office.conf is handed to it, so the file is that user's own
// once it is allowed.
constexpr uid_t nobody = 65534;
// Compared as whole lines, newline included, so any extra field in a refusal fails the test.
const std::string notAuthorized = R"({"success":false,"error":"Not authorized"})"
                                  "\n";

// The path is pasted into the JSON as it stands, so it must hold no quote or backslash; TempDir
// paths are used.
std::string upRequest(const std::string& path)
{
    return R"({"command":"up","configPath":")" + path
           + R"("})"
             "\n";
}

class PeerCheck : public ::testing::Test {
protected:
    // exchangeAs connects under another uid, which only root can do, so every test of this fixture
    // skips without it.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to connect as another user";
        installProbe(dir / "bash");
        // wg-quick is left empty; the "probe output" replies show it is the bash probe that
        // answers.
        writeFile(dir / "wg-quick", "", 0755);
        writeFile(dir / "office.conf", "[Interface]\n", 0600);
        ASSERT_EQ(::chown((dir / "office.conf").c_str(), nobody, nobody), 0);
    }
    std::vector<std::string> tools() const { return {"--bash=" + (dir / "bash"), "--wg-quick=" + (dir / "wg-quick")}; }

    TempDir dir;
};

}  // namespace

TEST_F(PeerCheck, OtherUsersAreRefusedAndNothingRuns)
{
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    // A valid status, an up and a line that is not JSON all get the same refusal, so the peer's
    // uid is judged before the line is decoded.
    for (const std::string& request : {std::string(R"({"command":"status"})"
                                                   "\n"),
                                       upRequest(dir / "office.conf"), std::string("not even json\n")}) {
        SCOPED_TRACE(request);
        const Exchange e = exchangeAs(nobody, daemon.socketPath(), request);
        // connected stays true: the refusal is a reply on the open connection, not a dropped one.
        EXPECT_TRUE(e.connected);
        EXPECT_EQ(e.received, notAuthorized);
    }
    // No record means that not one of the three refused requests reached the probe.
    EXPECT_FALSE(ProbeRecord(dir / "bash.record").present);
    // Root is always served.
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"status"})"),
              R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
              "\n");
}

TEST_F(PeerCheck, AllowedUserIsServedWithItsOwnConfiguration)
{
    TestDaemon daemon(dir, [&] {
        auto args = tools();
        args.push_back("--allow-uid=" + std::to_string(nobody));
        return args;
    }());
    ASSERT_TRUE(daemon.started());
    EXPECT_EQ(exchangeAs(nobody, daemon.socketPath(),
                         R"({"command":"status"})"
                         "\n")
                  .received,
              R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
              "\n");

    // The probe's stdout and stderr come back as output and error, and its exit status as exitCode
    // 0.
    const Exchange up = exchangeAs(nobody, daemon.socketPath(), upRequest(dir / "office.conf"));
    EXPECT_EQ(up.received, R"({"success":true,"output":"probe output","error":"probe complaint","exitCode":0})"
                           "\n");
    EXPECT_TRUE(ProbeRecord(dir / "bash.record").present);

    // A file of a third user is not the allowed user's to bring up.
    writeFile(dir / "other.conf", "[Interface]\n", 0600);
    // uid 12345 is in no allow list and is not the caller, so the file belongs to a third user.
    ASSERT_EQ(::chown((dir / "other.conf").c_str(), 12345, 12345), 0);
    EXPECT_EQ(exchangeAs(nobody, daemon.socketPath(), upRequest(dir / "other.conf")).received,
              R"({"success":false,"error":"Config file not allowed: owned by another user"})"
              "\n");
}

TEST_F(PeerCheck, EveryAllowedUserIsServedAndNobodyElse)
{
    // Two accounts installed the helper; a third one did not.
    constexpr uid_t first = 4242, second = nobody, third = 4343;
    // The lambda is called at once, so the daemon gets the tool arguments plus both --allow-uid
    // entries.
    TestDaemon daemon(dir, [&] {
        auto args = tools();
        args.push_back("--allow-uid=" + std::to_string(first));
        args.push_back("--allow-uid=" + std::to_string(second));
        return args;
    }());
    ASSERT_TRUE(daemon.started());
    const std::string status = R"({"command":"status"})"
                               "\n";
    const std::string served = R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
                               "\n";
    EXPECT_EQ(exchangeAs(first, daemon.socketPath(), status).received, served);
    EXPECT_EQ(exchangeAs(second, daemon.socketPath(), status).received, served);
    // uid 4343 was never allowed, so even the harmless status is refused.
    EXPECT_EQ(exchangeAs(third, daemon.socketPath(), status).received, notAuthorized);
    EXPECT_EQ(exchangeAs(third, daemon.socketPath(), upRequest(dir / "office.conf")).received, notAuthorized);
    // Each allowed user brings up only its own files: office.conf is nobody's.
    EXPECT_EQ(exchangeAs(first, daemon.socketPath(), upRequest(dir / "office.conf")).received,
              R"({"success":false,"error":"Config file not allowed: owned by another user"})"
              "\n");
    // Both the stranger's up and the allowed user's up of a file it does not own were refused
    // before the probe could run.
    EXPECT_FALSE(ProbeRecord(dir / "bash.record").present);
}

// A root file behind a 0700 folder is reported as missing, because the user could not see it
// anyway; a world-readable root file is reported as owned by another user. Both cases hold for
// down as well as up.
TEST_F(PeerCheck, RootsFilesAreNotTheAllowedUsersToBringUp)
{
    // wg-quick echoes the lines it does not understand ("Line unrecognized:
    // ..."), so running it on root's file would read that file out to the user.
    const std::string secret = "wpa_passphrase=correct horse battery staple";
    ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
    writeFile(dir / "private/wlan.conf", "[Interface]\n" + secret + "\n", 0600);
    writeFile(dir / "readable.conf", "[Interface]\n" + secret + "\n", 0644);
    TestDaemon daemon(dir, [&] {
        auto args = tools();
        args.push_back("--allow-uid=" + std::to_string(nobody));
        return args;
    }());
    ASSERT_TRUE(daemon.started());
    // The user may look at the file in a folder open to all, not at the one
    // behind root's closed folder: that one is answered as missing.
    for (const auto& [path, reason] : {std::pair{dir / "private/wlan.conf", "does not exist"},
                                       std::pair{dir / "readable.conf", "owned by another user"}}) {
        for (const char* action : {"up", "down"}) {
            SCOPED_TRACE(path + " " + action);
            const std::string request = R"({"command":")" + std::string(action) + R"(","configPath":")" + path
                                        + R"("})"
                                          "\n";
            EXPECT_EQ(exchangeAs(nobody, daemon.socketPath(), request).received,
                      R"({"success":false,"error":"Config file not allowed: )" + std::string(reason) + "\"}\n");
        }
    }
    EXPECT_FALSE(ProbeRecord(dir / "bash.record").present) << "wg-quick ran on root's file";

    // Root itself still brings up its own files.
    EXPECT_EQ(ask(daemon.socketPath(), upRequest(dir / "readable.conf")),
              R"({"success":true,"output":"probe output","error":"probe complaint","exitCode":0})"
              "\n");
}

// The child drops to nobody and opens 64 connections, each sending half a line and then going
// quiet. The root request that follows must still be answered within 3 seconds, so strangers
// cannot hold every slot.
TEST_F(PeerCheck, SilentStrangersCannotFillTheServer)
{
    // 32 slots, of which strangers may hold 2 while they send their line.
    TestDaemon daemon(dir, {"--max-connections=32"});
    ASSERT_TRUE(daemon.started());
    // ready tells the parent the child's connections are open; closing release ends the child's
    // blocking read with EOF, so the child exits.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // setgroups and setgid must come before setuid, because after setuid to nobody the process
        // may no longer change its groups; exit status 3 marks a failed drop.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        for (int i = 0; i < 64; ++i)
            openSilentClient(daemon.socketPath(), R"({"command":)");
        char c = 'r';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
        n = ::read(release[0], &c, 1);  // holds its connections until the parent is done
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"status"})"),
              R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
              "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    ::close(release[1]);
    ::close(ready[0]);
    ::waitpid(child, nullptr, 0);
}

// The one look at a complete line: a stranger's is refused undecoded, and
// only a served peer's status request goes to the status threads.
TEST(TakenRequest, PeerFirstThenTheLine)
{
    const Peer stranger{nobody, false};
    const Peer root{0, true};
    const struct {
        const char* what;
        std::string line;
        Peer peer;
        bool status;
        std::optional<HelperRequest::Command> command;
        std::string refusal;  // empty: none
    } cases[] = {
        {"a stranger's status", R"({"command":"status"})", stranger, false, std::nullopt, "Not authorized"},
        {"a stranger's garbage", "not even json", stranger, false, std::nullopt, "Not authorized"},
        {"root's status", R"({"command":"status"})", root, true, HelperRequest::Command::status, ""},
        {"root's teardown", R"({"command":"teardown","interfaceName":"x"})", root, false,
         HelperRequest::Command::teardown, ""},
        {"root's garbage", "not even json", root, false, std::nullopt, "Invalid request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case passes the raw line and the peer straight to takeRequest, with no socket
        // involved.
        const Request request = takeRequest(c.line, c.peer);
        EXPECT_EQ(request.asksForStatus(), c.status);
        EXPECT_EQ(request.peerUid, c.peer.uid);
        // A stranger's line stays undecoded even when it is valid JSON; root's garbage also
        // decodes to nothing, but gets "Invalid request".
        EXPECT_EQ(request.decoded.has_value(), c.command.has_value());
        if (request.decoded && c.command) {
            EXPECT_EQ(request.decoded->command, *c.command);
        }
        if (!c.refusal.empty()) {
            // The refusal is stored ready-made, and handleRequest with default settings and a
            // fresh TunnelOwners returns it as a line without the newline the socket replies
            // carry.
            EXPECT_EQ(request.refusal, HelperResponse::failure(c.refusal));
            const HelperSettings settings;
            TunnelOwners owners(settings);
            EXPECT_EQ(handleRequest(settings, owners, request), R"({"success":false,"error":")" + c.refusal + R"("})");
        }
    }
}
