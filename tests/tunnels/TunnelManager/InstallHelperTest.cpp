/*
 * Tests installHelper with an installer injected through the options that returns a fixed
 * HelperInstaller::Result and counts its calls. A failed result must show the installer's text or
 * the manager's own fallback, and leave no refresh timer. After a successful result, the manager
 * keeps checking the socket every 50 ms for up to 3000 ms until a helper answers; it then loads
 * the tunnels and starts the refresh timer. A second installation must replace that timer rather
 * than add one.
 */
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

using Result = HelperInstaller::Result;

// Wraps an already known Result in a coroutine Task, so the installer lambda has the
// Task-returning shape the manager awaits.
QCoro::Task<Result> answer(Result result)
{
    co_return result;
}

class InstallHelper : public ManagerFixture {
protected:
    // Starts with the helper marked not installed; the installer hands back the captured result on
    // every call and bumps installs.
    TunnelManager& startWith(std::optional<Result> result, const QString& socketPath)
    {
        TunnelManager::Options o = options(false);
        o.helperSocketPath = socketPath;
        o.installer = [this, result] {
            ++installs;
            return answer(*result);
        };
        // These bound the wait after a successful installation: up to 3000 ms, checked every 50
        // ms.
        o.helperStartTimeout = std::chrono::milliseconds(3000);
        o.helperStartPollInterval = std::chrono::milliseconds(50);
        return start(o);
    }
    int installs = 0;
};

// message is what the installer returns; shown is the banner the manager is expected to display
// for it.
struct FailureCase {
    const char* name;
    std::optional<QString> message;
    const char* shown;
};

class FailedInstall : public InstallHelper, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedInstall, ShowsTheInstallersTextOrOurOwn)
{
    TunnelManager& m = startWith(Result{false, GetParam().message}, QString::fromStdString(helper.path()));
    QCoro::waitFor(m.installHelper());
    EXPECT_EQ(m.errorMessage(), QString::fromUtf8(GetParam().shown));
    EXPECT_FALSE(m.helperInstalled());
    // A failed installation starts no refresh timer.
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
}

// Both an absent message and an empty one fall back to the manager's own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedInstall,
    ::testing::Values(FailureCase{"message", QStringLiteral("Error executing command as another user: Not authorized"),
                                  "Error executing command as another user: Not authorized"},
                      FailureCase{"none", std::nullopt, "Installation fehlgeschlagen."},
                      FailureCase{"empty", QString(), "Installation fehlgeschlagen."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallHelper, WaitsForASlowDaemonsSocket)
{
    addConfig("home");
    QTemporaryDir dir;
    const std::string late = dir.path().toStdString() + "/late.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is zeroed by addr{}, and copying at most sizeof - 1 bytes keeps its last byte as
    // the terminator.
    std::strncpy(addr.sun_path, late.c_str(), sizeof addr.sun_path - 1);
    // The node of the daemon that the installation replaces, which was killed.
    const int dead = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket node; once the descriptor is closed, nothing listens there, so a
    // connection attempt fails while the node still exists.
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(dead);
    TunnelManager& m = startWith(Result{true, QStringLiteral("ignored")}, QString::fromStdString(late));
    ASSERT_FALSE(m.helperInstalled());
    QSignalSpy installed(&m, &TunnelManager::helperInstalledChanged);

    // The new daemon replaces the node 1.5 s after the installation returned.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // After 1.5 s the thread swaps the dead node for a live listener (backlog 4). It serves at
    // most 8 connections and waits up to 5 s for each.
    std::thread binder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::unlink(late.c_str());
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        // Then it answers like a helper: the look for a listening socket
        // sends nothing, the status request after the installation a line.
        for (int i = 0; i < 8; ++i) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 5000) != 1)
                break;
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            char buffer[256];
            // A connection that sends nothing and closes makes recv return 0 and gets no answer;
            // the status request makes recv return more than 0 and receives one JSON line.
            const ssize_t n = client < 0 ? -1 : ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0) {
                const char status[] = "{\"success\":true,\"activeTunnels\":[],\"tunnelStatus\":{}}\n";
                [[maybe_unused]] const ssize_t sent = ::send(client, status, sizeof status - 1, MSG_NOSIGNAL);
            }
            if (client >= 0)
                ::close(client);
            // The status answer is the last thing needed, so the loop ends once it has been sent.
            if (n > 0)
                break;
        }
    });
    QElapsedTimer took;
    took.start();
    // waitFor runs the event loop, so the manager's polling timer fires while the thread is still
    // asleep.
    QCoro::waitFor(m.installHelper());
    binder.join();
    ::close(fd);

    // 1400 ms is the thread's 1500 ms less some slack; a shorter time would mean the dead node
    // ended the wait.
    EXPECT_GE(took.elapsed(), 1400);  // the old node did not count
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(m.helperInstalled());
    EXPECT_EQ(installed.count(), 1);
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_EQ(ids(), QStringList{"home"});
    ASSERT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    EXPECT_TRUE(TunnelManagerTestAccess::refreshTimer(m)->isActive());
}

// The socket path is never created, so the whole 3000 ms wait runs out.
TEST_F(InstallHelper, SocketThatNeverAppearsLeavesTheSetupScreen)
{
    addConfig("home");
    TunnelManager& m = startWith(Result{true, std::nullopt}, xdg.root() + "/never.sock");
    QElapsedTimer took;
    took.start();
    QCoro::waitFor(m.installHelper());
    // 2900 is the 3000 ms timeout less some slack.
    EXPECT_GE(took.elapsed(), 2900);
    EXPECT_FALSE(m.helperInstalled());
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Helfer wurde installiert, läuft aber noch nicht."));
    // No tunnels are loaded, so the manager stays on its setup view.
    EXPECT_TRUE(m.tunnels().isEmpty());
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
}

TEST_F(InstallHelper, SecondInstallLeavesOneTimer)
{
    TunnelManager& m = startWith(Result{true, std::nullopt}, QString::fromStdString(helper.path()));
    QCoro::waitFor(m.installHelper());
    // QPointer notices when the first timer is deleted; the const_cast is there because the access
    // helper returns a const pointer.
    QPointer<QTimer> first(const_cast<QTimer*>(TunnelManagerTestAccess::refreshTimer(m)));
    ASSERT_FALSE(first.isNull());
    QCoro::waitFor(m.installHelper());
    // The first timer was destroyed by the second installation, not left running beside the new
    // one.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(TunnelManagerTestAccess::refreshTimer(m)->isActive());
    EXPECT_TRUE(m.helperInstalled());
}

}  // namespace
