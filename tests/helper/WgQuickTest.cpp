#include "HelperResponse.h"
#include "HelperSettings.h"
#include "ToolLookup.h"
#include "WgQuickRunner.h"
#include "ProbeRecord.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <cstring>
#include <future>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one answer line to a refused configuration: the lead and why.
std::string refused(const std::string& reason)
{
    return R"({"success":false,"error":"Config file not allowed: )" + reason
           + R"("})"
             "\n";
}

std::string upRequest(const std::string& path)
{
    return R"({"command":"up","configPath":")" + path + R"("})";
}

HelperResponse askUp(const TestDaemon& daemon, const std::string& path, const std::string& action = "up")
{
    const std::string line =
        ask(daemon.socketPath(), R"({"command":")" + action + R"(","configPath":")" + path + R"("})");
    const auto response = HelperResponse::decode(line.substr(0, line.find('\n')));
    EXPECT_TRUE(response) << line;
    return response.value_or(HelperResponse::failure("undecodable"));
}

// The probe stands in for bash, so it sees exactly what bash would be given.
class WgQuickWithProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        installProbe(dir / "bash");
        writeFile(dir / "wg-quick", "", 0755);
        writeFile(dir / "office.conf", "[Interface]\nPrivateKey = abc\n", 0600);
    }
    std::vector<std::string> tools() const { return {"--bash=" + (dir / "bash"), "--wg-quick=" + (dir / "wg-quick")}; }
    ProbeRecord record() const { return ProbeRecord(dir / "bash.record"); }

    TempDir dir;
};

struct RefusalCase {
    const char* what;
    std::string path;
    std::string reason;
    bool needsRoot = false;
    bool needsNonRoot = false;
};

}  // namespace

TEST_F(WgQuickWithProbe, ConfigurationPathsThatAreRefusedSayWhy)
{
    const bool root = ::geteuid() == 0;
    writeFile(dir / "group.conf", "x", 0620);
    writeFile(dir / "other.conf", "x", 0602);
    writeFile(dir / "foreign.conf", "x", 0600);
    if (root) {
        ASSERT_EQ(::chown((dir / "foreign.conf").c_str(), 12345, 12345), 0);
    }
    writeFile(dir / "large.conf", std::string(1024 * 1024 + 1, '#'), 0600);
    writeFile(dir / "limit.conf", std::string(1024 * 1024, '#'), 0600);
    ASSERT_EQ(::symlink((dir / "office.conf").c_str(), (dir / "link.conf").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "folder.conf").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
    // Only root passes through a folder that lets nobody in.
    ASSERT_EQ(::mkdir((dir / "shut").c_str(), 0700), 0);
    writeFile(dir / "shut/office.conf", "[Interface]\n", 0600);
    ASSERT_EQ(::chmod((dir / "shut").c_str(), 0), 0);

    const RefusalCase cases[] = {
        {"empty", "", "not an absolute path"},
        {"relative", "office.conf", "not an absolute path"},
        {"missing", dir / "missing.conf", "does not exist"},
        {"below a file", dir / "office.conf/x.conf", "does not exist"},
        {"a NUL inside", dir / "office.conf\\u0000x", "does not exist"},
        {"symlink to an allowed file", dir / "link.conf", "a symbolic link"},
        {"group-writable", dir / "group.conf", "writable by others"},
        {"writable by others", dir / "other.conf", "writable by others"},
        {"owned by another user", dir / "foreign.conf", "owned by another user", true},
        {"a folder", dir / "folder.conf", "not a regular file"},
        {"a FIFO", dir / "fifo.conf", "not a regular file"},
        {"one byte over 1 MiB", dir / "large.conf", "larger than 1 MiB"},
        {"in a folder the daemon cannot enter", dir / "shut/office.conf", "does not exist", false, true},
    };
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    for (const auto& c : cases) {
        if ((c.needsRoot && !root) || (c.needsNonRoot && root))
            continue;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(daemon.socketPath(), upRequest(c.path)), refused(c.reason));
        EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"down","configPath":")" + c.path + R"("})"),
                  refused(c.reason));
    }
    EXPECT_FALSE(record().present) << "wg-quick was started for a refused path";
    ASSERT_EQ(::chmod((dir / "shut").c_str(), 0700), 0);

    // 1 MiB itself is still taken from root; any other account's file has
    // the smaller bound of a user's configuration.
    if (root) {
        EXPECT_TRUE(askUp(daemon, dir / "limit.conf").success);
    } else {
        EXPECT_EQ(ask(daemon.socketPath(), upRequest(dir / "limit.conf")), refused("larger than 16 KiB"));
    }
}

TEST_F(WgQuickWithProbe, CopyThatCannotBeMadeIsSaidSo)
{
    TestDaemon daemon(dir, [&] {
        auto args = tools();
        args.push_back("--temp-dir=" + (dir / "nowhere"));
        return args;
    }());
    ASSERT_TRUE(daemon.started());
    EXPECT_EQ(ask(daemon.socketPath(), upRequest(dir / "office.conf")), refused("cannot be copied"));
    EXPECT_FALSE(record().present);
}

TEST_F(WgQuickWithProbe, ChildGetsAPrivateCopyAndNothingElseOfTheDaemon)
{
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    const HelperResponse r = askUp(daemon, dir / "office.conf");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.output, "probe output");
    EXPECT_EQ(r.error, "probe complaint");
    EXPECT_EQ(r.exitCode, 0);

    const ProbeRecord rec = record();
    ASSERT_TRUE(rec.present);
    ASSERT_EQ(rec.arguments.size(), 4u);
    EXPECT_EQ(rec.arguments[0], dir / "bash");
    EXPECT_EQ(rec.arguments[1], dir / "wg-quick");
    EXPECT_EQ(rec.arguments[2], "up");
    // The same file name (wg-quick names the interface after it), in a folder of its own.
    const std::string copy = rec.arguments[3];
    EXPECT_EQ(copy.substr(copy.rfind('/')), "/office.conf");
    EXPECT_NE(copy, dir / "office.conf");
    EXPECT_EQ(rec.fileContents, "[Interface]\nPrivateKey = abc\n");
    EXPECT_EQ(rec.folder, copy.substr(0, copy.rfind('/')) + ":700:" + std::to_string(::geteuid()));
    EXPECT_FALSE(exists(copy)) << "the copy outlived the request";
    EXPECT_FALSE(exists(copy.substr(0, copy.rfind('/'))));

    EXPECT_EQ(rec.environment,
              std::vector<std::string>{"PATH=" + dir.path() + ":/usr/local/bin:/usr/bin:/bin:/sbin:/usr/sbin"});
    EXPECT_EQ(rec.standardInput, "/dev/null");
    ASSERT_EQ(rec.descriptors.size(), 3u) << "a descriptor leaked into the child";
    EXPECT_EQ(rec.descriptors[0].substr(0, 2), "0:");
    EXPECT_EQ(rec.descriptors[1].substr(0, 7), "1:pipe:");
    EXPECT_EQ(rec.descriptors[2].substr(0, 7), "2:pipe:");
    // The daemon ignores SIGPIPE itself; its children start from the defaults.
    // (Signals 32 and 33 belong to the C library, which lets no program touch
    // them; an ignore set on them by whoever started the tests survives.)
    const unsigned long long ignored = std::stoull(rec.ignoredSignals, nullptr, 16);
    EXPECT_EQ(ignored & ~0x180000000ull, 0u) << rec.ignoredSignals;
    EXPECT_EQ(rec.blockedSignals, "0000000000000000");
}

TEST_F(WgQuickWithProbe, DownAndTheExitStatusReachTheAnswer)
{
    writeFile(dir / "bash.exit", "3", 0644);
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    const HelperResponse r = askUp(daemon, dir / "office.conf", "down");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.error, "probe complaint");
    const ProbeRecord rec = record();
    ASSERT_EQ(rec.arguments.size(), 4u);
    EXPECT_EQ(rec.arguments[2], "down");
}

TEST_F(WgQuickWithProbe, BareFallbackLeavesNoEmptyEntryOnThePath)
{
    // The test server never takes a bare name (bash would search its PATH for
    // the script), so this runs the runner itself with the probe as bash.
    HelperSettings settings;
    settings.bashPath = dir / "bash";
    settings.wgQuickPath = "wg-quick";
    settings.wgQuickDir = directoryOf(settings.wgQuickPath);
    settings.tempDir = dir.path();
    EXPECT_TRUE(runWgQuick(settings, "up", dir / "office.conf", ::geteuid()).success);
    const ProbeRecord rec = record();
    ASSERT_EQ(rec.arguments.size(), 4u);
    // Relative to the working folder: bash must not search its PATH for it.
    EXPECT_EQ(rec.arguments[1], "./wg-quick");
    EXPECT_EQ(rec.environment, std::vector<std::string>{"PATH=/usr/local/bin:/usr/bin:/bin:/sbin:/usr/sbin"});
}

// Real bash running small wg-quick scripts.
class WgQuickWithBash : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        writeFile(dir / "office.conf", "[Interface]\n", 0600);
        // Before the server starts: it looks its tools up once.
        writeScript(dir / "wg-quick", "exit 0");
    }
    std::vector<std::string> tools() const { return {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")}; }

    TempDir dir;
};

TEST_F(WgQuickWithBash, AnswersFollowWhatWgQuickDid)
{
    struct Case {
        const char* what;
        std::string script;
        bool success;
        std::int64_t exitCode;
        std::optional<std::string> output;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"progress on standard error only",
         "echo '[#] ip link add office type wireguard' >&2\necho '[#] ip link set up' >&2", true, 0, std::nullopt,
         "[#] ip link add office type wireguard\n[#] ip link set up"},
        // The file's name only: below a test's temporary folder the path of
        // the private copy is a run long enough to be hidden as a key would be.
        {"a failure with its complaint", "echo \"wg-quick: \\`${2##*/}' does not exist\" >&2\nexit 1", false, 1,
         std::nullopt, "wg-quick: `office.conf' does not exist"},
        {"output trimmed", "printf '\\n  done  \\n\\n'", true, 0, "done", std::nullopt},
        {"output that is not UTF-8", "printf '\\377\\376'\nexit 0", true, 0, "\xef\xbf\xbd\xef\xbf\xbd", std::nullopt},
        // A message in the machine's Latin-1 locale, say: the stray byte must
        // not cost the reason.
        {"one byte that is not UTF-8 in the complaint",
         "printf 'RTNETLINK answers: Ger\\344t oder Ressource belegt\\nline two\\n' >&2\nexit 2", false, 2,
         std::nullopt, "RTNETLINK answers: Ger\xef\xbf\xbdt oder Ressource belegt\nline two"},
        {"ended by a signal", "kill -KILL $$", false, 9, std::nullopt, std::nullopt},
    };
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeScript(dir / "wg-quick", c.script);
        const HelperResponse r = askUp(daemon, dir / "office.conf");
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST_F(WgQuickWithBash, MuchOutputOnBothStreamsNeverBlocks)
{
    writeScript(dir / "wg-quick",
                "i=0; while [ $i -lt 4000 ]; do echo 'a line of output, fifty bytes long, more or less'; "
                "echo 'a line on standard error of about the same length' >&2; i=$((i+1)); done");
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    const HelperResponse r = askUp(daemon, dir / "office.conf");
    EXPECT_TRUE(r.success);
    EXPECT_GT(r.output.value_or("").size(), 150000u);
    EXPECT_GT(r.error.value_or("").size(), 150000u);
}

TEST_F(WgQuickWithBash, ProcessLeftInTheBackgroundDoesNotHoldTheAnswer)
{
    // Like a PostUp line ending in "&": the background process keeps the
    // output pipes open long after wg-quick has exited.
    writeScript(dir / "wg-quick", "sleep 30 & echo $! > '" + (dir / "background.pid") + "'; echo up");
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    const auto start = std::chrono::steady_clock::now();
    const HelperResponse r = askUp(daemon, dir / "office.conf");
    const auto took = std::chrono::steady_clock::now() - start;
    std::ifstream pidFile(dir / "background.pid");
    pid_t background = 0;
    if (pidFile >> background && background > 0)
        ::kill(background, SIGKILL);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.output, "up");
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(WgQuickWithBash, MissingScriptAndMissingBash)
{
    {
        // bash starts and complains about the script it cannot find. (The script
        // goes away after the look-up: a bare fallback name would make bash
        // search its PATH and find the machine's real wg-quick.)
        TestDaemon daemon(dir, tools());
        ASSERT_TRUE(daemon.started());
        ASSERT_EQ(::unlink((dir / "wg-quick").c_str()), 0);
        const HelperResponse r = askUp(daemon, dir / "office.conf");
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.exitCode, 127);
        EXPECT_NE(r.error.value_or("").find("wg-quick"), std::string::npos);
    }
    {
        // No bash at all: the child cannot be started.
        HelperSettings settings;
        settings.bashPath = dir / "nowhere/bash";
        settings.wgQuickPath = dir / "wg-quick";
        settings.tempDir = dir.path();
        EXPECT_EQ(runWgQuick(settings, "up", dir / "office.conf", ::geteuid()).encode(),
                  R"({"success":false,"error":"No such file or directory","exitCode":-1})");
    }
}

TEST_F(WgQuickWithBash, SlowUpDoesNotDelayStatus)
{
    writeScript(dir / "wg-quick", "sleep 2; echo up");
    TestDaemon daemon(dir, tools());
    ASSERT_TRUE(daemon.started());
    auto up = std::async(std::launch::async, [&] { return askUp(daemon, dir / "office.conf"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"status"})"),
              R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
              "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(up.get().output, "up");
}

namespace {

// Processes of the group that still run (a zombie has ended; whoever
// inherited it reaps it in its own time).
std::vector<pid_t> livingMembersOf(pid_t group)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends while it is read fails the read (ESRCH): it is
        // no living member.
        std::string stat;
        try {
            std::ifstream in(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::ios_base::failure&) {
            continue;
        }
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0, pgrp = 0;
        if (rest >> state >> parent >> pgrp && pgrp == group && state != "Z" && state != "X")
            found.push_back(std::stoi(name));
    }
    return found;
}

bool groupEndsWithin(pid_t group, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!livingMembersOf(group).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

pid_t pidIn(const std::string& path)
{
    std::ifstream in(path);
    pid_t pid = 0;
    return in >> pid ? pid : 0;
}

// A wg-quick that makes its tunnel's control socket (and, given a command
// line, its interface), leaves helpers behind in its group and never ends.
std::string hangingWgQuick(const TempDir& dir, const std::string& makeInterface = "true")
{
    return "name=$(basename \"$2\" .conf)\n"
           "echo $$ > '" + (dir / "group") + "'\n"
           "mkdir -p '" + (dir / "wireguard") + "' && : > '" + (dir / "wireguard") + "'/\"$name.sock\"\n"
           + makeInterface + "\n"
           "sleep 300 &\n"
           "( sleep 300 ) &\n"
           "sleep 300\n";
}

}  // namespace

TEST_F(WgQuickWithBash, ARunPastItsBoundIsEndedWithItsWholeGroup)
{
    writeFile(dir / "kept.conf", "[Interface]\n", 0600);
    for (const std::string action : {"up", "down"}) {
        SCOPED_TRACE(action);
        writeScript(dir / "wg-quick", hangingWgQuick(dir));
        TestDaemon daemon(dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--wg-quick-timeout-s=1"});
        ASSERT_TRUE(daemon.started());
        const auto start = std::chrono::steady_clock::now();
        const std::string request =
            R"({"command":")" + action + R"(","configPath":")" + (dir / "office.conf") + "\"}\n";
        const Exchange e = converse(daemon.socketPath(), {request}, false, std::chrono::seconds(8));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(e.received, R"({"success":false,"error":"wg-quick did not finish within 1 s","exitCode":-1})"
                              "\n");
        EXPECT_GE(took, std::chrono::milliseconds(950));
        const pid_t group = pidIn(dir / "group");
        ASSERT_GT(group, 0);
        EXPECT_TRUE(groupEndsWithin(group, std::chrono::seconds(3)))
            << "left running: " << livingMembersOf(group).size();
        for (const pid_t p : livingMembersOf(group))
            ::kill(p, SIGKILL);
        // What an up made of its tunnel goes; a down's tunnel was there before it.
        EXPECT_EQ(exists(dir / "wireguard/office.sock"), action == "down") << daemon.log();
        ::unlink((dir / "wireguard/office.sock").c_str());
        ::unlink((dir / "group").c_str());
    }
    // A control socket that was there before the up is not the up's to remove.
    writeScript(dir / "wg-quick", hangingWgQuick(dir));
    TestDaemon daemon(dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--wg-quick-timeout-s=1"});
    ASSERT_TRUE(daemon.started());
    writeFile(dir / "wireguard/kept.sock", "", 0600);
    EXPECT_EQ(askUp(daemon, dir / "kept.conf").exitCode, -1);
    EXPECT_TRUE(groupEndsWithin(pidIn(dir / "group"), std::chrono::seconds(3)));
    EXPECT_TRUE(exists(dir / "wireguard/kept.sock"));
}

TEST_F(WgQuickWithBash, ADaemonLeftByASuccessfulUpOutlivesTheBound)
{
    // Like wireguard-go: started by wg-quick, it runs on after wg-quick ends.
    writeScript(dir / "wg-quick", "sleep 30 >/dev/null 2>&1 & echo $! > '" + (dir / "daemon.pid") + "'; echo up");
    TestDaemon daemon(dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--wg-quick-timeout-s=1"});
    ASSERT_TRUE(daemon.started());
    const HelperResponse r = askUp(daemon, dir / "office.conf");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.output, "up");
    const pid_t background = pidIn(dir / "daemon.pid");
    ASSERT_GT(background, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(livingMembersOf(::getpgid(background)).empty()) << "the tunnel's daemon was ended";
    ::kill(background, SIGKILL);
}

// As root, in a network namespace of the test's own: the daemon there, and a
// wg-quick that makes a real interface and hangs.
TEST_F(WgQuickWithBash, AnUpPastItsBoundTakesDownOnlyTheInterfaceItMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: makes network interfaces in a network namespace of its own";
    if (::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/bin/nsenter", X_OK) != 0)
        GTEST_SKIP() << "needs unshare and nsenter (util-linux)";
    const std::string ip = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
    writeFile(dir / "kept.conf", "[Interface]\n", 0600);
    writeScript(dir / "wg-quick", hangingWgQuick(dir, "ip tuntap add \"$name\" mode tun"));
    TestDaemon daemon(
        dir, {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--ip=" + ip, "--wg-quick-timeout-s=1"}, "/",
        {"/usr/bin/unshare", "-n", "--"});
    ASSERT_TRUE(daemon.started());
    const std::string inDaemonsNetwork = "/usr/bin/nsenter -t " + std::to_string(daemon.pid()) + " -n " + ip + " ";
    const auto hasLink = [&](const std::string& name) {
        return std::system((inDaemonsNetwork + "link show dev " + name + " >/dev/null 2>&1").c_str()) == 0;
    };
    ASSERT_EQ(std::system((inDaemonsNetwork + "tuntap add kept mode tun").c_str()), 0);

    for (const std::string name : {"office", "kept"}) {
        SCOPED_TRACE(name);
        const HelperResponse r = askUp(daemon, dir / (name + ".conf"));
        EXPECT_EQ(r.error, "wg-quick did not finish within 1 s");
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_TRUE(groupEndsWithin(pidIn(dir / "group"), std::chrono::seconds(3)));
    }
    EXPECT_FALSE(hasLink("office")) << "the interface the up made stayed";
    EXPECT_TRUE(hasLink("kept")) << "an interface that was there before the up went";
}

namespace {

const std::string emptyStatus = R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
                                "\n";

// Ups that hang until the test lets them go: each waits on a FIFO that only
// the test writes to, and ends when the test closes it (or ends itself).
class HangingUps {
public:
    HangingUps(const TempDir& dir, const TestDaemon& daemon, int count, int holdFd)
        : m_dir(dir)
        , m_holdFd(holdFd)
    {
        for (int i = 0; i < count; ++i)
            m_ups.push_back(std::async(std::launch::async, [&dir, &daemon] {
                return converse(daemon.socketPath(),
                                {R"({"command":"up","configPath":")" + (dir / "office.conf") + "\"}\n"}, false,
                                std::chrono::seconds(40));
            }));
    }
    ~HangingUps() { release(); }

    static std::string script(const TempDir& dir)
    {
        // The FIFO is open before the up says it has started: opened after
        // the test has let go, it would wait for a writer for ever.
        return "exec 3<'" + (dir / "hold") + "'\necho $$ >> '" + (dir / "started") + "'\ncat <&3 >/dev/null\necho up";
    }
    // Opened before the ups start: read and write, so it never blocks.
    static int hold(const TempDir& dir)
    {
        EXPECT_EQ(::mkfifo((dir / "hold").c_str(), 0600), 0);
        return ::open((dir / "hold").c_str(), O_RDWR | O_CLOEXEC);
    }
    bool allStartedWithin(std::size_t count, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::ifstream in(m_dir / "started");
            std::size_t lines = 0;
            for (std::string line; std::getline(in, line);)
                ++lines;
            if (lines >= count)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void release()
    {
        if (m_holdFd >= 0)
            ::close(m_holdFd);
        m_holdFd = -1;
        for (auto& up : m_ups) {
            if (up.valid())
                up.wait();
        }
    }
    std::vector<std::future<Exchange>>& ups() { return m_ups; }

private:
    const TempDir& m_dir;
    int m_holdFd = -1;
    std::vector<std::future<Exchange>> m_ups;
};

// Everything the server sends until it closes, read within `wait`.
std::string readAnswer(int fd, std::chrono::milliseconds wait)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return got;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

TEST_F(WgQuickWithBash, StatusIsAnsweredWhileEveryWorkerHangsInAnUp)
{
    writeScript(dir / "wg-quick", HangingUps::script(dir));
    const int hold = HangingUps::hold(dir);
    ASSERT_GE(hold, 0);
    TestDaemon daemon(dir, tools());
    HangingUps ups(dir, daemon, daemon.started() ? 16 : 0, hold);  // as many as the daemon has workers
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(ups.allStartedWithin(16, std::chrono::seconds(10)));

    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        const Exchange e = converse(daemon.socketPath(),
                                    {R"({"command":"status"})"
                                     "\n"},
                                    false, std::chrono::seconds(3));
        EXPECT_EQ(e.received, emptyStatus);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    ups.release();
    for (auto& up : ups.ups()) {
        const std::string answer = up.get().received;
        EXPECT_EQ(HelperResponse::decode(answer.substr(0, answer.find('\n'))).value_or(HelperResponse{}).output, "up")
            << answer;
    }
}

namespace {

int openDescriptors(pid_t pid)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// Connections of a user the daemon does not serve, from a child process of
// that user: each sends a status request and then holds its connection open
// without reading, until the test lets go.
class StrangerFlood {
public:
    StrangerFlood(const std::string& socketPath, uid_t uid, int connections)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
            const std::string line = R"({"command":"status"})"
                                     "\n";
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
            // Each waits while the backlog is full, all of them 3 s at most.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            for (int i = 0; i < connections; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                while (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
                    if (errno != EAGAIN || std::chrono::steady_clock::now() > deadline)
                        break;
                    ::usleep(1000);
                }
                [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            }
            char c = 'r';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
            n = ::read(m_release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        pollfd p{ready[0], POLLIN, 0};
        m_ready = ::poll(&p, 1, 10000) == 1;
        ::close(ready[0]);
    }
    ~StrangerFlood()
    {
        if (m_child <= 0)
            return;
        ::close(m_release[1]);
        ::waitpid(m_child, nullptr, 0);
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_child = -1;
    int m_release[2] = {-1, -1};
    bool m_ready = false;
};

}  // namespace

// A stranger is answered by the loop, not by a worker: with every worker in a
// hung up, strangers never come to hold more than their share of the
// connections, and the allowed user's status is answered as always.
TEST_F(WgQuickWithBash, StrangersTakeNoPlaceWhileEveryWorkerIsBusy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    writeScript(dir / "wg-quick", HangingUps::script(dir));
    const int hold = HangingUps::hold(dir);
    ASSERT_GE(hold, 0);
    TestDaemon daemon(dir, tools());
    HangingUps ups(dir, daemon, daemon.started() ? 16 : 0, hold);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(ups.allStartedWithin(16, std::chrono::seconds(10)));
    const int busy = openDescriptors(daemon.pid());

    StrangerFlood flood(daemon.socketPath(), 65534, 300);
    ASSERT_TRUE(flood.ready()) << "the strangers could not connect";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        auto status = std::async(std::launch::async, [&] {
            return converse(daemon.socketPath(),
                            {R"({"command":"status"})"
                             "\n"},
                            false, std::chrono::seconds(3));
        });
        ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the status never came";
        EXPECT_EQ(status.get().received, emptyStatus);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // The strangers still hold their ends; the daemon holds at most its share.
    EXPECT_LE(openDescriptors(daemon.pid()) - busy, 16);
}

TEST_F(WgQuickWithBash, ClientsSlowToReadABigStatusHoldUpNobody)
{
    // An answer far larger than a connection's buffer.
    ASSERT_EQ(::mkdir((dir / "wireguard").c_str(), 0755), 0);
    for (int i = 0; i < 4000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "tunnel-%05d.sock", i);
        std::ofstream(dir / ("wireguard/" + std::string(name)));
    }
    writeScript(dir / "wg-quick", HangingUps::script(dir));
    const int hold = HangingUps::hold(dir);
    ASSERT_GE(hold, 0);
    TestDaemon daemon(dir, tools());
    HangingUps ups(dir, daemon, daemon.started() ? 16 : 0, hold);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(ups.allStartedWithin(16, std::chrono::seconds(10)));

    // More readers that do not read than there are status threads.
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i)
        slow.push_back(openSilentClient(daemon.socketPath(), R"({"command":"status"})"
                                                             "\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Exchange fresh = converse(daemon.socketPath(),
                                    {R"({"command":"status"})"
                                     "\n"},
                                    false, std::chrono::seconds(3));
    ASSERT_TRUE(fresh.closedByServer) << "a status waited for clients slow to read";
    ASSERT_GT(fresh.received.size(), 256u * 1024);
    for (const int fd : slow) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readAnswer(fd, std::chrono::seconds(3)), fresh.received) << "a slow reader's answer was not sent on";
        ::close(fd);
    }
}
