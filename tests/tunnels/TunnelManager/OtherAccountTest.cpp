/*
 * Tests how the manager treats a helper that answers this user's requests with "Not authorized".
 * Such a helper counts as not installed and is flagged as refusing this user. No poll timer is
 * kept and no stored tunnel is brought up. The fake helper refuses while the fixture's atomic flag
 * is set, and the test installer can clear that flag, so an installation from this account lifts
 * the refusal. The tests also cover a working helper that starts refusing later, and a longer
 * failure text that is not taken for a refusal.
 */
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

#include <atomic>

// A helper installed from another account on the machine answers this user
// "Not authorized": for this user it is not installed.
namespace {

using Result = HelperInstaller::Result;

// The installer option has to return a task, so this wraps a ready result in a coroutine that
// completes at once.
QCoro::Task<Result> answer(Result result)
{
    co_return result;
}

class OtherAccount : public ManagerFixture {
protected:
    // The helper refuses while `refusing` is set, as the daemon does for a uid it was not given.
    void refuseWhile(std::atomic<bool>& flag)
    {
        // The handler holds the flag by reference, so the flag must outlive the helper; the
        // fixture's own member does. Returning nullopt lets the fake helper give its usual answer.
        helper.setHandler([&flag](const HelperRequest&, std::size_t) -> std::optional<HelperResponse> {
            if (flag)
                return HelperResponse::failure("Not authorized");
            return std::nullopt;
        });
    }

    // The installer runs onInstall before it reports success. The test decides in onInstall
    // whether the helper still refuses once the installation is over.
    TunnelManager::Options withInstaller(std::function<void()> onInstall)
    {
        TunnelManager::Options o = options(true);
        o.installer = [onInstall] {
            onInstall();
            return answer(Result{true, std::nullopt});
        };
        o.helperStartTimeout = std::chrono::milliseconds(2000);
        o.helperStartPollInterval = std::chrono::milliseconds(50);
        return o;
    }

    // Starts true, so the helper refuses from its very first request unless a test clears the flag
    // before start().
    std::atomic<bool> refusing{true};
};

TEST_F(OtherAccount, ARefusingHelperCountsAsNotInstalledAndNothingIsRestored)
{
    addConfig("office");
    writeFile(stateFile(), R"({"activeTunnels":["office"],"startAtLogin":false})");
    refuseWhile(refusing);
    TunnelManager& m = start();
    QSignalSpy installed(&m, &TunnelManager::helperInstalledChanged);
    // The look at the helper runs asynchronously, so the test waits for the result instead of
    // reading it right after start().
    ASSERT_TRUE(waitUntil([&] { return !m.helperInstalled(); }));
    EXPECT_TRUE(m.helperRefusesThisUser());
    // The refusal changes helperInstalled exactly once: no flicker from an installed state to a
    // refused one.
    EXPECT_EQ(installed.count(), 1);
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr) << "every poll would be refused too";
    settle(200);
    // Only the one status was asked: no up for the stored tunnel, whose
    // failure would have dropped it from the state.
    EXPECT_EQ(helper.count(), 1u);
    EXPECT_EQ(helper.count(HelperRequest::Command::up), 0u);
    // The stored state is left byte for byte, with the unrestored "office" still in it.
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":["office"],"startAtLogin":false})");
    EXPECT_TRUE(reports().empty());
}

TEST_F(OtherAccount, InstallingFromThisAccountTakesTheManagerIntoOperation)
{
    addConfig("office");
    refuseWhile(refusing);
    // The installer clears the flag, so every request after the installation is answered normally.
    TunnelManager& m = start(withInstaller([this] { refusing = false; }));
    ASSERT_TRUE(waitUntil([&] { return m.helperRefusesThisUser(); }));
    // Blocks until the installation and the manager's check that follows it are done.
    QCoro::waitFor(m.installHelper());
    EXPECT_TRUE(m.helperInstalled());
    EXPECT_FALSE(m.helperRefusesThisUser());
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_EQ(ids(), QStringList{"office"});
    ASSERT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    EXPECT_TRUE(TunnelManagerTestAccess::refreshTimer(m)->isActive());
}

TEST_F(OtherAccount, AnInstallationTheHelperStillRefusesIsNoSuccess)
{
    refuseWhile(refusing);
    // This installer changes nothing, so the helper goes on refusing after an installation that
    // reports success.
    TunnelManager& m = start(withInstaller([] {}));
    ASSERT_TRUE(waitUntil([&] { return m.helperRefusesThisUser(); }));
    QCoro::waitFor(m.installHelper());
    EXPECT_FALSE(m.helperInstalled());
    EXPECT_TRUE(m.helperRefusesThisUser());
    // The installation itself succeeded, so the error message states that the helper still does
    // not admit this account.
    EXPECT_EQ(m.errorMessage(),
              QStringLiteral("Der Helfer wurde eingerichtet, lässt dieses Benutzerkonto aber nicht zu."));
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
}

TEST_F(OtherAccount, AHelperThatStartsRefusingTurnsThePanelToTheHelperScreen)
{
    // Another account reinstalled the helper with an installer that knew
    // nothing of this one.
    addConfig("office");
    // The flag is cleared before the handler is installed, so start-up sees a working helper;
    // setting it again later turns the next status into a refusal.
    refusing = false;
    refuseWhile(refusing);
    TunnelManager& m = startSettled();
    ASSERT_TRUE(m.helperInstalled());
    EXPECT_FALSE(m.helperRefusesThisUser());
    refusing = true;
    // A single status refresh is enough to move the manager from installed to refused and drop the
    // poll timer.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_FALSE(m.helperInstalled());
    EXPECT_TRUE(m.helperRefusesThisUser());
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
}

TEST_F(OtherAccount, OtherFailuresOfTheStatusAreNotARefusal)
{
    // Every request fails with a text that only begins like the refusal; the manager treats this
    // as an ordinary failure, and the helper stays installed.
    helper.setHandler([](const HelperRequest&, std::size_t) -> std::optional<HelperResponse> {
        return HelperResponse::failure("Not authorized to do that");
    });
    TunnelManager& m = startSettled();
    EXPECT_TRUE(m.helperInstalled());
    EXPECT_FALSE(m.helperRefusesThisUser());
}

}  // namespace
