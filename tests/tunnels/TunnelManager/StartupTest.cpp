/*
 * Tests the manager's start-up: the private configuration folder is created and tightened, rows
 * are loaded from ".conf" files, and the helper's program and socket decide whether it counts as
 * installed. After that the first status and the restore of stored tunnels are queued. Several
 * tests point the socket path at a missing node, a stale node or a listener that never accepts.
 * They check that the constructor returns quickly, that helperCheckedChanged fires once, and that
 * the poll goes on looking. The last test checks that refresh() rebuilds the rows while a switch
 * in progress keeps its flag.
 */
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

#include "Async.h"
#include "StuckListener.h"

#include <QElapsedTimer>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// No extra setup: the fixture only gives these tests their suite name.
class Startup : public ManagerFixture {};

TEST_F(Startup, FirstStartCreatesThePrivateFolder)
{
    TunnelManager& m = start();
    EXPECT_EQ(TunnelManagerTestAccess::configsDir(m), configsDir());
    EXPECT_EQ(TunnelManagerTestAccess::stateFile(m), stateFile());
    EXPECT_TRUE(QFileInfo(configsDir()).isDir());
    // Compared as permission bits only, so the folder is exactly 0700.
    EXPECT_EQ(modeOf(configsDir()), 0700u);
    EXPECT_TRUE(m.tunnels().isEmpty());
    EXPECT_FALSE(m.startAtLogin());
    EXPECT_TRUE(reports().empty());
}

TEST_F(Startup, TightensModesOfTheFolderAndOfConfigurationsOnly)
{
    // Only the lowercase ".conf" file is tightened to 0600 and becomes a row. "work.CONF" and
    // "notes.txt" keep 0644, while the folder, loosened to 0755 below, goes back to 0700.
    writeFile(configPath("home"), "[Interface]\nAddress = 10.0.0.2/32\n", 0644);
    writeFile(configsDir() + "/work.CONF", "[Interface]\n", 0644);
    writeFile(configsDir() + "/notes.txt", "x", 0644);
    ::chmod(QFile::encodeName(configsDir()).constData(), 0755);

    start();
    EXPECT_EQ(modeOf(configsDir()), 0700u);
    EXPECT_EQ(modeOf(configPath("home")), 0600u);
    EXPECT_EQ(modeOf(configsDir() + "/work.CONF"), 0644u);
    EXPECT_EQ(modeOf(configsDir() + "/notes.txt"), 0644u);
    EXPECT_EQ(ids(), QStringList{"home"});  // ".conf" exactly, case and all
}

TEST_F(Startup, LoadsRowsFromTheFilesSortedWithTheirAddresses)
{
    addConfig("office", "[Interface]\nAddress = 10.0.0.2/32, fd00::2/128\n");
    addConfig("Home", "[Interface]\nPrivateKey = x\n");
    // A file named just ".conf" gives a row with the empty id, which sorts before every other id.
    writeFile(configsDir() + "/.conf", "[Interface]\nAddress=fd00::9/128\n", 0600);

    TunnelManager& m = start();
    // Sorted without regard to case: "", "Home", "office".
    ASSERT_EQ(ids(), (QStringList{"", "Home", "office"}));
    const Tunnel& office = m.tunnels()[2];
    EXPECT_EQ(office.configPath, configPath("office"));
    EXPECT_EQ(office.localAddress, QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(office.isManaged);
    EXPECT_FALSE(office.isActive);
    EXPECT_FALSE(office.isToggling);
    EXPECT_EQ(office.connectionStatus, ConnectionStatus::disconnected);
    // "Home" has no Address line, so it has no local address.
    EXPECT_EQ(m.tunnels()[1].localAddress, std::nullopt);
    EXPECT_EQ(m.tunnels()[0].configPath, configsDir() + "/.conf");
    EXPECT_EQ(m.tunnels()[0].localAddress, QStringLiteral("fd00::9"));
}

TEST_F(Startup, HelperProgramWithoutSocketCountsAsNotInstalled)
{
    addConfig("home");
    TunnelManager::Options o = options(true);
    // The fixture's helper program is there, but the socket path names no node at all.
    o.helperSocketPath = xdg.root() + "/no-such.sock";
    TunnelManager& m = start(o);
    EXPECT_FALSE(m.helperInstalled());
    // The poll looks out for it: it may be started later from outside.
    EXPECT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    // The list is loaded only once a helper is found, so no row exists yet.
    EXPECT_TRUE(m.tunnels().isEmpty());
}

TEST_F(Startup, SocketWithoutHelperProgramCountsAsNotInstalled)
{
    addConfig("home");
    // With start(false), unlike the missing socket above, the manager keeps no poll timer and
    // sends no request at all.
    TunnelManager& m = start(false);
    EXPECT_FALSE(m.helperInstalled());
    EXPECT_EQ(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    EXPECT_TRUE(m.tunnels().isEmpty());
    settle();
    EXPECT_EQ(helper.count(), 0u);
}

TEST_F(Startup, InstalledHelperStartsThePollAsksForTheStatusThenRestores)
{
    addConfig("home");
    addConfig("work");
    writeFile(stateFile(), R"({"activeTunnels":["work"],"startAtLogin":false})");
    TunnelManager& m = start();
    EXPECT_TRUE(m.helperInstalled());
    ASSERT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);
    EXPECT_TRUE(TunnelManagerTestAccess::refreshTimer(m)->isActive());
    EXPECT_EQ(ids(), (QStringList{"home", "work"}));
    // The check only connected; the status and the restore are only queued.
    EXPECT_EQ(helper.count(), 0u);

    // The wait is for the second status, which follows the restore's up for "work". Together with
    // the start-up status that makes three requests, checked in order below.
    ASSERT_TRUE(waitUntil([&] { return helper.count(HelperRequest::Command::status) == 2; }));
    settle();
    const auto got = helper.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].request.command, HelperRequest::Command::status);
    EXPECT_EQ(got[1].request.command, HelperRequest::Command::up);
    EXPECT_EQ(got[1].request.configPath, configPath("work").toStdString());
    EXPECT_TRUE(row("work")->isActive);
    // Only "work" was stored as active, so "home" stays down.
    EXPECT_FALSE(row("home")->isActive);
}

TEST_F(Startup, TunnelsStillUpShowAsUpRightAwayAndAreNotBroughtUpAgain)
{
    addConfig("home");
    addConfig("work");
    writeFile(stateFile(), R"({"activeTunnels":["work"],"startAtLogin":false})");
    // "legacy" has no configuration here, so it appears as a foreign row.
    helper.setLive({"work", "legacy"});
    // A handshake 10 s ago makes "work" connected, and its counters come straight from these
    // figures.
    helper.setStatistics({{"work", TunnelStatus{now - 10, 300, 400}}});
    QElapsedTimer sinceStart;
    sinceStart.start();
    TunnelManager& m = start();
    ASSERT_TRUE(waitUntil([&] { return row("work") && row("work")->isActive; }, 1000));
    EXPECT_LT(sinceStart.elapsed(), 1000);  // long before the poll's first tick
    EXPECT_EQ(row("work")->connectionStatus, ConnectionStatus::connected);
    EXPECT_EQ(row("work")->rxBytes, 300);
    EXPECT_NE(row("legacy"), nullptr);
    settle();
    // The stored tunnel was up already: no up request, and the state stays.
    EXPECT_EQ(helper.count(HelperRequest::Command::up), 0u);
    // The one request is the start-up status, with nothing after it.
    EXPECT_EQ(helper.count(), 1u);
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":["work"],"startAtLogin":false})");
    EXPECT_TRUE(m.helperInstalled());
}

TEST_F(Startup, SocketNodeThatNobodyListensOnCountsAsNotInstalled)
{
    addConfig("home");
    TunnelManager::Options o = options(true);
    // Left behind by a helper that was killed: the node is there, the listener is not.
    o.helperSocketPath = xdg.root() + "/stale.sock";
    // Binding an AF_UNIX socket creates the node; closing it without listen leaves a node that no
    // one accepts on. The zeroed sockaddr_un and the length minus one keep sun_path terminated.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(o.helperSocketPath).constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    TunnelManager& m = start(o);
    EXPECT_FALSE(m.helperInstalled());
    EXPECT_NE(TunnelManagerTestAccess::refreshTimer(m), nullptr);  // looking out for it
    EXPECT_TRUE(m.tunnels().isEmpty());
}

TEST_F(Startup, HelperThatAcceptsNobodyHoldsUpNeitherTheStartNorTheOutcome)
{
    addConfig("home");
    TunnelManager::Options o = options(true);
    o.helperSocketPath = xdg.root() + "/stuck.sock";
    o.helperConnectBound = std::chrono::milliseconds(1000);
    StuckListener stuck(o.helperSocketPath);
    // The test needs the listener to report full() before it goes on.
    ASSERT_TRUE(stuck.full());

    QElapsedTimer took;
    took.start();
    // Built directly instead of through start(), so the timer measures the constructor alone.
    manager = std::make_unique<TunnelManager>(o);
    EXPECT_LT(took.elapsed(), 300);  // well inside the connect's bound
    EXPECT_FALSE(manager->helperChecked());
    EXPECT_FALSE(manager->helperInstalled());
    EXPECT_FALSE(manager->helperStopped());  // not known yet

    QSignalSpy checked(manager.get(), &TunnelManager::helperCheckedChanged);
    // Waits up to 5000 ms for the one signal that the look at the helper has ended.
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_GE(took.elapsed(), 900);  // the look really waited for its bound
    EXPECT_TRUE(manager->helperChecked());
    EXPECT_FALSE(manager->helperInstalled());
    EXPECT_TRUE(manager->helperStopped());  // the program is there, the helper does not answer
    EXPECT_NE(TunnelManagerTestAccess::refreshTimer(*manager), nullptr);  // looking out for it
    EXPECT_TRUE(manager->tunnels().isEmpty());
    settle();
    // Even after settling, the check reports its end only once, and nothing was sent to the fake
    // helper.
    EXPECT_EQ(checked.count(), 1);
    EXPECT_EQ(helper.count(), 0u);
}

TEST_F(Startup, ManagerGoneBeforeTheLookAtTheHelperAnswers)
{
    TunnelManager::Options o = options(true);
    o.helperSocketPath = xdg.root() + "/stuck.sock";
    o.helperConnectBound = std::chrono::milliseconds(300);
    StuckListener stuck(o.helperSocketPath);
    ASSERT_TRUE(stuck.full());
    manager = std::make_unique<TunnelManager>(o);
    EXPECT_FALSE(manager->helperChecked());
    // The manager is destroyed while its look at the helper still runs on the worker pool.
    manager.reset();
    // The look ends within its bound and its answer finds nobody to go to.
    EXPECT_TRUE(Async::workerPool().waitForDone(3000));
    settle();
    // Nothing reached the fake helper, even after the manager was gone.
    EXPECT_EQ(helper.count(), 0u);
}

TEST_F(Startup, RefreshKeepsSwitchingFlagsAndDropsForeignRows)
{
    addConfig("home");
    addConfig("work");
    helper.setLive({"home", "legacy"});
    TunnelManager& m = startSettled();
    // A direct status refresh appends the foreign "legacy" row and marks "home" active.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    ASSERT_EQ(ids(), (QStringList{"home", "work", "legacy"}));
    ASSERT_TRUE(row("home")->isActive);

    // A switch of work is under way when the list is rebuilt.
    Gate gate;
    // Every up request blocks on the gate, so the switch of "work" stays under way until
    // gate.open().
    helper.setHandler([&](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == HelperRequest::Command::up)
            gate.wait();
        return std::nullopt;
    });
    Tunnel work = *row("work");
    // The toggle task is kept and is awaited only after the gate opens.
    auto toggling = m.toggle(work);
    ASSERT_TRUE(row("work")->isToggling);
    // An old banner, so the test can check that refresh() clears it.
    m.setErrorMessage(QStringLiteral("old"));
    // "zulu" is added after start-up and can reach the list only through refresh().
    addConfig("zulu");

    QSignalSpy loading(&m, &TunnelManager::isLoadingChanged);
    m.refresh();
    EXPECT_EQ(loading.count(), 2);  // on and off within the call
    EXPECT_FALSE(m.isLoading());
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    // The rebuild drops the foreign "legacy" row and takes in "zulu".
    EXPECT_EQ(ids(), (QStringList{"home", "work", "zulu"}));
    EXPECT_FALSE(row("home")->isActive);  // until the status answer
    EXPECT_TRUE(row("work")->isToggling);

    gate.open();
    // Once the switch ends, the status that follows it brings back the active "home" and appends
    // "legacy" after "zulu".
    QCoro::waitFor(std::move(toggling));
    EXPECT_TRUE(row("work")->isActive);
    EXPECT_TRUE(row("home")->isActive);
    EXPECT_EQ(ids(), (QStringList{"home", "work", "zulu", "legacy"}));
}

}  // namespace
