/*
 * Tests the status refresh of a running manager against the fake helper: handshake ages, foreign
 * rows, rows being switched, failed answers, and a late older answer losing to a newer one.
 * HelperGone covers a helper that is killed, restarted or started late. Rows stay as shown while
 * it is gone, and the running poll brings the panel back without an installation. Handlers block
 * on gates kept by the fixture, and TearDown opens all of them so no handler is left waiting. The
 * last test checks that starting the refresh timer twice leaves one repeating timer of 5000 ms.
 */
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {

using Command = HelperRequest::Command;

class Status : public ManagerFixture {
protected:
    // The gates are opened before the base TearDown runs, so no handler stays blocked while the
    // fixture is taken down.
    void TearDown() override
    {
        for (auto& gate : gates)
            gate->open();
        ManagerFixture::TearDown();
    }
    // Held by unique_ptr so each Gate keeps its address as the vector grows; handlers keep
    // references to them.
    std::vector<std::unique_ptr<Gate>> gates;
};

struct HandshakeCase {
    const char* name;
    qint64 age;  // seconds before now; a negative age lies in the future
    // When set, the handshake is 0, not now minus age.
    bool never;
    ConnectionStatus expected;
};

class HandshakeAge : public Status, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeAge, DecidesTheConnectionOfManagedAndForeignRows)
{
    const HandshakeCase& c = GetParam();
    addConfig("office");
    const qint64 handshake = c.never ? 0 : now - c.age;
    helper.setLive({"office", "legacy"});
    // Both rows share one handshake, so managed and foreign rows are shown to follow the same age
    // rule.
    helper.setStatistics({{"office", TunnelStatus{handshake, 1000, 2000}}, {"legacy", TunnelStatus{handshake, 7, 8}}});
    TunnelManager& m = startSettled();  // the start-up's status appends the foreign row
    ASSERT_EQ(ids(), (QStringList{"office", "legacy"}));
    const Tunnel& office = m.tunnels()[0];
    EXPECT_TRUE(office.isActive);
    EXPECT_EQ(office.connectionStatus, c.expected);
    EXPECT_EQ(office.rxBytes, 1000);
    EXPECT_EQ(office.txBytes, 2000);
    const Tunnel& legacy = m.tunnels()[1];
    EXPECT_EQ(legacy.connectionStatus, c.expected);
    EXPECT_EQ(legacy.rxBytes, 7);
    EXPECT_EQ(legacy.txBytes, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandshakeAge,
                         ::testing::Values(HandshakeCase{"justNow", 0, false, ConnectionStatus::connected},
                                           HandshakeCase{"age179", 179, false, ConnectionStatus::connected},
                                           HandshakeCase{"age180", 180, false, ConnectionStatus::noConnectivity},
                                           HandshakeCase{"never", 0, true, ConnectionStatus::noConnectivity},
                                           HandshakeCase{"inTheFuture", -30, false, ConnectionStatus::connected}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Status, ForeignRowsComeAndGoAndAreNeverDoubled)
{
    addConfig("office");
    // Status names "legacy" twice and gives no statistics: "office" is live but disconnected, and
    // "legacy" gets one row with no connectivity.
    helper.setHandler([](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command != Command::status)
            return std::nullopt;
        HelperResponse answer;
        answer.success = true;
        answer.activeTunnels = std::vector<std::string>{"legacy", "office", "legacy"};
        return answer;  // no statistics at all
    });
    TunnelManager& m = startSettled();  // the start-up's status appends the foreign row
    ASSERT_EQ(ids(), (QStringList{"office", "legacy"}));
    const Tunnel& office = m.tunnels()[0];
    EXPECT_TRUE(office.isActive);
    EXPECT_EQ(office.connectionStatus, ConnectionStatus::disconnected);
    const Tunnel& legacy = m.tunnels()[1];
    EXPECT_FALSE(legacy.isManaged);
    EXPECT_TRUE(legacy.isActive);
    EXPECT_TRUE(legacy.configPath.isEmpty());
    EXPECT_EQ(legacy.localAddress, std::nullopt);
    EXPECT_EQ(legacy.connectionStatus, ConnectionStatus::noConnectivity);
    EXPECT_EQ(legacy.rxBytes, 0);
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_EQ(ids(), (QStringList{"office", "legacy"}));  // listed again: still one row

    // An empty handler gives the answers back to setLive, which now lists nothing.
    helper.setHandler({});
    helper.setLive({});
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_EQ(ids(), QStringList{"office"});
    EXPECT_FALSE(m.tunnels()[0].isActive);
}

TEST_F(Status, KnownNamesGetNoForeignRow)
{
    TunnelManager& m = startSettled();
    helper.setLive({"office", "legacy"});
    // "office" is passed as a known name and has no configuration, so only "legacy" gets a row.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m, QSet<QString>{QStringLiteral("office")}));
    EXPECT_EQ(ids(), QStringList{"legacy"});
}

TEST_F(Status, RowsBeingSwitchedAreLeftAlone)
{
    addConfig("home");
    addConfig("work");
    helper.setLive({"home"});
    helper.setStatistics({{"home", TunnelStatus{now, 5, 6}}});
    // Kept in gates, so TearDown opens it even when an assertion ends the test early.
    auto& gate = *gates.emplace_back(std::make_unique<Gate>());
    // Down requests block, so "home" stays in its switch for the refreshes below.
    helper.setHandler([&](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::down)
            gate.wait();
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    const Tunnel before = *row("home");
    ASSERT_TRUE(before.isActive);
    auto task = m.toggle(before);
    // The down request must reach the helper before the live list changes.
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::down) == 1; }));

    helper.setLive({"work"});
    // Three refreshes during the switch: each one updates "work" but leaves "home" exactly as it
    // was.
    for (int i = 0; i < 3; ++i)
        QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    Tunnel expected = before;
    expected.isToggling = true;
    // The whole row equals its state before the toggle, apart from the switching flag.
    EXPECT_EQ(*row("home"), expected);
    EXPECT_EQ(ids(), (QStringList{"home", "work"}));
    EXPECT_TRUE(row("work")->isActive);
    gate.open();
    QCoro::waitFor(std::move(task));
}

TEST_F(Status, FailedAnswerOfTheHelperMakesEveryRowInactiveButLeavesTheBanner)
{
    addConfig("home");
    helper.setLive({"home", "legacy"});
    helper.setStatistics({{"home", TunnelStatus{now, 5, 6}}});
    TunnelManager& m = startSettled();
    ASSERT_EQ(ids().size(), 2);
    m.setErrorMessage(QStringLiteral("banner"));

    // The helper answers, but without lists: no tunnel is live.
    helper.setHandler([](const HelperRequest&, std::size_t) -> std::optional<HelperResponse> {
        return HelperResponse::failure("wg failed");
    });
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    // The failed answer has no lists: "home" goes inactive with zero counters and "legacy" is
    // dropped. The helper did answer, so it stays installed and the banner stays.
    ASSERT_EQ(ids(), QStringList{"home"});
    EXPECT_FALSE(row("home")->isActive);
    EXPECT_EQ(row("home")->connectionStatus, ConnectionStatus::disconnected);
    EXPECT_EQ(row("home")->rxBytes, 0);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("banner"));
    EXPECT_TRUE(m.helperInstalled());
}

class HelperGone : public Status {
protected:
    // Waits until the start-up status has been answered, then settles 30 ms so the rows reflect
    // it.
    TunnelManager& startWithLiveTunnels()
    {
        addConfig("home");
        helper.setLive({"home", "legacy"});
        helper.setStatistics({{"home", TunnelStatus{now, 5, 6}}});
        TunnelManager& m = start(goneOptions());
        EXPECT_TRUE(waitUntil([&] { return helper.answered(Command::status) == 1; }));
        settle(30);
        return m;
    }

    TunnelManager::Options goneOptions()
    {
        TunnelManager::Options o = options();
        // The 600 ms bound keeps the search for a helper that stopped short; a restart after 150
        // ms still falls inside it.
        o.helperRecheckTimeout = std::chrono::milliseconds(600);
        o.helperStartPollInterval = std::chrono::milliseconds(50);
        // Nothing here may need an installation, and so a password.
        o.installer = [this]() -> QCoro::Task<HelperInstaller::Result> {
            ++installs;
            co_return HelperInstaller::Result{false, QStringLiteral("no installation expected")};
        };
        return o;
    }

    // A helper started from outside is seen by the running poll within two
    // of its ticks: the panel (which follows helperInstalled) is back.
    void expectBackWithinTwoPolls(TunnelManager& m)
    {
        QSignalSpy installedChanged(&m, &TunnelManager::helperInstalledChanged);
        QElapsedTimer waited;
        waited.start();
        // Two poll intervals plus 500 ms of slack.
        ASSERT_TRUE(waitUntil([&] { return m.helperInstalled(); }, 2 * TunnelManager::refreshIntervalMs + 500))
            << "not back after " << waited.elapsed() << " ms";
        EXPECT_EQ(installedChanged.count(), 1);
        EXPECT_TRUE(m.helperChecked());
        EXPECT_FALSE(m.helperStopped());
        EXPECT_FALSE(m.helperRefusesThisUser());
        ASSERT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);
        // The helper came back without an installation, and the rows came from its status alone,
        // with no up.
        EXPECT_EQ(installs, 0);
        EXPECT_EQ(helper.count(Command::up), 0u);
    }

    int installs = 0;
};

TEST_F(HelperGone, KilledHelperLeavesTheRowsAndTurnsThePanelToTheHelperScreen)
{
    TunnelManager& m = startWithLiveTunnels();
    const QList<Tunnel> shown = m.tunnels();
    ASSERT_TRUE(row("home")->isActive);
    m.setErrorMessage(QStringLiteral("banner"));
    QSignalSpy installedChanged(&m, &TunnelManager::helperInstalledChanged);

    helper.stop();  // killed: the node stays, nobody listens
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    // Nobody said the tunnels went down, so they are not shown as down.
    EXPECT_EQ(m.tunnels(), shown);
    EXPECT_FALSE(m.helperInstalled());
    // Losing the helper changes helperInstalled once, and the rows and the banner stay.
    EXPECT_EQ(installedChanged.count(), 1);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("banner"));

    // Further failing polls change nothing more.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_EQ(installedChanged.count(), 1);
    EXPECT_EQ(m.tunnels(), shown);
}

TEST_F(HelperGone, HelperRestartedMeanwhileStaysInstalled)
{
    TunnelManager& m = startWithLiveTunnels();
    helper.stop();
    // A service manager brings it back while the manager still looks for it.
    QTimer::singleShot(150, [&] { helper.startAgain(); });
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_TRUE(m.helperInstalled());
    EXPECT_TRUE(row("home")->isActive);
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_EQ(row("home")->rxBytes, 5);
}

// Killed, then started again another way (root's assistant, systemctl start,
// systemd's restart after the one wait): no password, no restart of
// PellVesk, and the rows as the helper's status says now.
TEST_F(HelperGone, KilledHelperStartedAgainFromOutsideBringsThePanelBack)
{
    TunnelManager& m = startWithLiveTunnels();
    helper.stop();
    // Gone is reported here, so what follows tests a return through the poll, not through this
    // refresh.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));  // the tick that finds it gone
    ASSERT_FALSE(m.helperInstalled());
    ASSERT_TRUE(m.helperStopped());

    // Meanwhile "legacy" went down; "home" carried on.
    helper.setLive({"home"});
    helper.setStatistics({{"home", TunnelStatus{now, 7, 8}}});
    // Live list and figures are set before the restart, so the first answer already has the new
    // state.
    helper.startAgain();
    expectBackWithinTwoPolls(m);
    ASSERT_EQ(ids(), QStringList{"home"});
    EXPECT_TRUE(row("home")->isActive);
    EXPECT_EQ(row("home")->connectionStatus, ConnectionStatus::connected);
    EXPECT_EQ(row("home")->rxBytes, 7);
}

// Installed, but its socket appears only after PellVesk has started (a login
// that starts PellVesk before the helper, an init script): the list, never
// loaded at start-up, comes with it.
TEST_F(HelperGone, HelperWhoseSocketAppearsAfterTheStartIsSeen)
{
    addConfig("home");
    addConfig("work");
    // The helper is stopped and its node removed before start-up, so there is no socket at all.
    helper.stop();
    ::unlink(helper.path().c_str());
    helper.setLive({"home"});
    helper.setStatistics({{"home", TunnelStatus{now, 5, 6}}});
    TunnelManager& m = start(goneOptions());
    ASSERT_FALSE(m.helperInstalled());
    ASSERT_TRUE(m.helperStopped());
    // No list is loaded while no helper is found.
    EXPECT_TRUE(m.tunnels().isEmpty());

    helper.startAgain();
    expectBackWithinTwoPolls(m);
    // Both configured rows arrive with the helper's return, and only "home" is live.
    ASSERT_EQ(ids(), (QStringList{"home", "work"}));
    EXPECT_TRUE(row("home")->isActive);
    EXPECT_EQ(row("home")->rxBytes, 5);
    EXPECT_FALSE(row("work")->isActive);
}

// A helper that comes back but refuses this account (started again by an
// install for another account only) is no helper for it: the panel says so
// instead of showing the tunnels, and nothing more is asked.
TEST_F(HelperGone, HelperBackForAnotherAccountOnlyIsNotTakenForThisOne)
{
    TunnelManager& m = startWithLiveTunnels();
    helper.stop();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    ASSERT_TRUE(m.helperStopped());
    // Every request after the restart is refused for this account.
    helper.setHandler([](const HelperRequest&, std::size_t) -> std::optional<HelperResponse> {
        return HelperResponse::failure(HelperResponse::notAuthorizedError);
    });
    helper.startAgain();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_FALSE(m.helperInstalled());
    EXPECT_TRUE(m.helperRefusesThisUser());
    EXPECT_FALSE(m.helperStopped());
    // A refusal also ends the poll, unlike a helper that has stopped.
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    EXPECT_EQ(installs, 0);
}

TEST_F(HelperGone, RemovedSocketNodeCountsAsGoneToo)
{
    TunnelManager& m = startWithLiveTunnels();
    helper.stop();
    ::unlink(helper.path().c_str());
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    EXPECT_FALSE(m.helperInstalled());
    // The rows are kept while the helper is gone.
    EXPECT_TRUE(row("home")->isActive);
}

TEST_F(Status, ALateOlderAnswerDoesNotOverwriteANewerOne)
{
    addConfig("home");
    auto& first = *gates.emplace_back(std::make_unique<Gate>());
    // index counts requests from 0. The start-up status is 0, so index 1 is the refresh kept as
    // older, held on the gate while a later refresh answers with newer figures.
    helper.setHandler([&](const HelperRequest& r, std::size_t index) -> std::optional<HelperResponse> {
        if (r.command != Command::status)
            return std::nullopt;
        HelperResponse answer;
        answer.success = true;
        if (index == 1) {
            first.wait();  // the older answer, held back
            answer.activeTunnels = std::vector<std::string>{"home"};
            answer.tunnelStatus = std::map<std::string, TunnelStatus>{{"home", TunnelStatus{1, 10, 10}}};
        } else {
            answer.activeTunnels = std::vector<std::string>{"home", "legacy"};
            answer.tunnelStatus = std::map<std::string, TunnelStatus>{{"home", TunnelStatus{now, 99, 98}}};
        }
        return answer;
    });
    TunnelManager& m = startSettled();
    // Started but not awaited: its request blocks in the handler.
    auto older = TunnelManagerTestAccess::refreshStatus(m);
    ASSERT_TRUE(waitUntil([&] { return helper.count() == 2; }));
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    const QList<Tunnel> newest = m.tunnels();
    ASSERT_EQ(row("home")->rxBytes, 99);
    first.open();
    QCoro::waitFor(std::move(older));
    // Once released, the older answer is dropped and the rows stay as the newer one left them.
    EXPECT_EQ(m.tunnels(), newest);
}

TEST_F(Status, OneTimerAfterTwoStartsFiringEveryFiveSeconds)
{
    // start(false) keeps no timer, so the two starts below are the only ones.
    TunnelManager& m = start(false);
    ASSERT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    TunnelManagerTestAccess::startRefreshTimer(m);
    // QPointer turns null when the timer object is deleted, so the test can tell deletion apart
    // from stopping.
    QPointer<QTimer> first(const_cast<QTimer*>(TunnelManagerTestAccess::refreshTimer(m)));
    TunnelManagerTestAccess::startRefreshTimer(m);
    EXPECT_TRUE(first.isNull());  // the old timer is gone, not merely stopped
    ASSERT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m)->interval(), 5000);
    EXPECT_FALSE(TunnelManagerTestAccess::refreshTimer(m)->isSingleShot());
    EXPECT_TRUE(TunnelManagerTestAccess::refreshTimer(m)->isActive());

    // Nothing within 4 s of a 5 s interval, then the first tick within 3 s more.
    settle(4000);
    EXPECT_EQ(helper.count(), 0u);
    ASSERT_TRUE(waitUntil([&] { return helper.count() >= 1; }, 3000));
    settle(300);
    // Exactly one status per tick, and no second timer firing alongside.
    EXPECT_EQ(helper.count(Command::status), 1u);
}

}  // namespace
