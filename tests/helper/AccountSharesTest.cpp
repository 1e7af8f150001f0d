#include "HelperResponse.h"
#include "Slowdown.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// One allowed account floods the daemon; another account's and root's
// requests are timed meanwhile.
namespace {

constexpr uid_t flooder = 65534;
constexpr uid_t other = 4244;  // an account nobody has: the kernel does not mind

const std::string statusLine = R"({"command":"status"})"
                               "\n";
const std::string emptyStatus = R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})"
                                "\n";

// A child process of `uid` that holds `count` connections to the daemon open,
// each sending `prefix` and then nothing, and opens a new one for each that
// the daemon closes, until the test lets go.
class ConnectionFlood {
public:
    ConnectionFlood(const std::string& socketPath, uid_t uid, int count, std::string prefix = std::string())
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
            hold(socketPath, count, prefix, ready[1], m_release[0]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        pollfd p{ready[0], POLLIN, 0};
        m_ready = ::poll(&p, 1, 10000) == 1;
        ::close(ready[0]);
    }
    ~ConnectionFlood()
    {
        if (m_child <= 0)
            return;
        ::close(m_release[1]);
        ::waitpid(m_child, nullptr, 0);
    }
    bool ready() const { return m_ready; }

private:
    static int connectTo(const std::string& path, const std::string& prefix)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            [[maybe_unused]] const ssize_t n = ::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
            return fd;
        }
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    // Runs in the child: as many connections as it can get within 3 s, then
    // says it is ready, and keeps them up until the release pipe closes.
    static void hold(const std::string& path, int count, const std::string& prefix, int readyFd, int releaseFd)
    {
        std::vector<int> fds(static_cast<std::size_t>(count), -1);
        const auto fill = [&] {
            for (int& fd : fds) {
                if (fd < 0)
                    fd = connectTo(path, prefix);
            }
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            fill();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char c = 'r';
        [[maybe_unused]] ssize_t n = ::write(readyFd, &c, 1);
        for (;;) {
            std::vector<pollfd> set{{releaseFd, POLLIN, 0}};
            for (const int fd : fds)
                set.push_back({fd, POLLIN, 0});
            if (::poll(set.data(), set.size(), 5) < 0 && errno != EINTR)
                return;
            if (set[0].revents)
                return;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0 && set[i + 1].revents) {
                    char buffer[512];
                    if (::read(fds[i], buffer, sizeof buffer) <= 0) {  // closed by the daemon: opened anew
                        ::close(fds[i]);
                        fds[i] = -1;
                    }
                }
            }
            fill();
        }
    }

    pid_t m_child = -1;
    int m_release[2] = {-1, -1};
    bool m_ready = false;
};

class AccountShares : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to connect as two other users";
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        // Ups of a file whose name starts with "slow" hang until the test
        // lets go; every other up ends at once.
        writeFile(dir / "hold", "");
        writeScript(dir / "wg-quick", "case $(basename \"$2\") in slow*)\n"
                                      "  echo $$ >> '" + (dir / "started") + "'\n"
                                      "  while [ -e '" + (dir / "hold") + "' ]; do sleep 0.05; done;;\n"
                                      "esac\n"
                                      "echo up");
        for (const uid_t uid : {flooder, other}) {
            ASSERT_EQ(::mkdir(home(uid).c_str(), 0755), 0);
            ASSERT_EQ(::chown(home(uid).c_str(), uid, uid), 0);
        }
    }
    void TearDown() override { releaseHangingUps(); }

    std::vector<std::string> arguments() const
    {
        return {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--allow-uid=" + std::to_string(flooder),
                "--allow-uid=" + std::to_string(other)};
    }
    std::string home(uid_t uid) const { return dir / ("home-" + std::to_string(uid)); }
    std::string config(uid_t uid, const std::string& name) const
    {
        const std::string path = home(uid) + "/" + name + ".conf";
        writeFile(path, "[Interface]\n", 0600);
        EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
        return path;
    }
    static std::string upLine(const std::string& path) { return R"({"command":"up","configPath":")" + path + "\"}\n"; }
    void releaseHangingUps() { ::unlink((dir / "hold").c_str()); }

    // The other account's status and up, and root's status, each answered
    // as always and within a second, five times over.
    void othersAreAnswered(const TestDaemon& daemon) const
    {
        const std::string up = upLine(config(other, "office"));
        struct Ask {
            const char* who;
            uid_t uid;
            std::string line;
            std::string answer;
        };
        const Ask asks[] = {
            {"the other account's status", other, statusLine, emptyStatus},
            {"root's status", 0, statusLine, emptyStatus},
            {"the other account's up", other, up,
             R"({"success":true,"output":"up","exitCode":0})"
             "\n"},
        };
        for (int round = 0; round < 5; ++round) {
            for (const Ask& ask : asks) {
                SCOPED_TRACE(std::string(ask.who) + ", round " + std::to_string(round));
                const auto start = std::chrono::steady_clock::now();
                auto exchange = std::async(std::launch::async, [&] {
                    return ask.uid == 0 ? converse(daemon.socketPath(), {ask.line}, false, std::chrono::seconds(5))
                                        : exchangeAs(ask.uid, daemon.socketPath(), ask.line);
                });
                ASSERT_EQ(exchange.wait_for(std::chrono::seconds(12)), std::future_status::ready) << "never answered";
                EXPECT_EQ(exchange.get().received, ask.answer);
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) * kSlowdown);
            }
        }
    }

    TempDir dir;
};

}  // namespace

// Connections that never send their line, far more than the daemon takes at
// once, each opened anew as soon as the daemon closes it.
TEST_F(AccountShares, OneAccountsConnectionsLeaveRoomForEveryoneElse)
{
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    ConnectionFlood flood(daemon.socketPath(), flooder, 400);
    ASSERT_TRUE(flood.ready()) << "the flood could not start";
    othersAreAnswered(daemon);
}

// Ups that hang, one for every worker the daemon has, and then more.
TEST_F(AccountShares, OneAccountsSlowUpsLeaveWorkersForEveryoneElse)
{
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    std::vector<std::future<Exchange>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::async(std::launch::async, [&, path = config(flooder, "slow" + std::to_string(i))] {
            return exchangeAs(flooder, daemon.socketPath(), upLine(path));
        }));
    }
    // Its share of the workers is busy.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readFile(dir / "started").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    othersAreAnswered(daemon);
    // Once let go, every one of the account's ups is served in its turn.
    releaseHangingUps();
    for (auto& up : slow)
        EXPECT_EQ(up.get().received, R"({"success":true,"output":"up","exitCode":0})"
                                     "\n");
}
