#include "AppFixture.h"
#include "ContentView.h"
#include "TunnelList.h"
#include "HelperSetupView.h"
#include "MenuPanel.h"
#include "PellVeskApp.h"
#include "SetupWizard.h"
#include "UpdateTestSupport.h"
#include "update/UpdateManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSystemTrayIcon>

// The updater the application objects of these tests start with: its pauses
// never end, so it asks nobody.
class AppScene : public AppFixture {
protected:
    PellVeskApp::UpdaterSource quietUpdater()
    {
        return [this] {
            updates = UpdateManagerTestAccess::make(testConfiguration(QUrl(QStringLiteral("http://127.0.0.1:9")), {}),
                                                    Bundle::main(), {});
            return updates.get();
        };
    }
    std::unique_ptr<UpdateManager> updates;
};

// The kit's updater comes first, while the constructor runs, right after the
// kit configuration; the menu gets it for its badge and "Updates …".
TEST_F(AppScene, UpdaterStartsInTheStartUpSequence)
{
    bool constructorReturned = false;
    bool updaterInConstructor = false;
    bool updaterBeforeManager = false;
    PellVeskApp::UpdaterSource make = quietUpdater();
    PellVeskApp app(
        [&]() -> TunnelManager* {
            updaterBeforeManager = updates != nullptr;
            return &start();
        },
        [&] {
            updaterInConstructor = !constructorReturned;
            return make();
        });
    constructorReturned = true;
    EXPECT_TRUE(updaterInConstructor);
    ASSERT_TRUE(updates);
    EXPECT_EQ(app.updates(), updates.get());
    ASSERT_TRUE(waitUntil([&] { return app.isSceneInstalled(); }));
    EXPECT_TRUE(updaterBeforeManager);
    ASSERT_TRUE(app.panel()->contentView());
    EXPECT_EQ(app.panel()->contentView()->updates(), updates.get());
}

// The manager, and with it the restoring of the last run's tunnels, comes
// into being only after the start-up sequence has returned.
TEST_F(AppScene, ManagerAndRestoreComeAfterTheStartUpSequence)
{
    addConfig(QStringLiteral("alpha"));
    QDir().mkpath(QFileInfo(stateFile()).path());
    QFile state(stateFile());
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write(R"({"activeTunnels":["alpha"],"startAtLogin":false})");
    state.close();

    bool constructorReturned = false;
    bool createdAfterReturn = false;
    int created = 0;
    PellVeskApp app(
        [&]() -> TunnelManager* {
            ++created;
            createdAfterReturn = constructorReturned;
            return &start();
        },
        quietUpdater());
    constructorReturned = true;
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(app.isSceneInstalled());
    EXPECT_EQ(app.tunnelManager(), nullptr);
    EXPECT_TRUE(helper.log().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return app.isSceneInstalled(); }));
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(createdAfterReturn);
    EXPECT_EQ(app.tunnelManager(), manager.get());

    // The restore runs now, after the scene took its manager.
    ASSERT_TRUE(waitUntil([&] { return helper.count(QStringLiteral("end up alpha")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("alpha")) && row(QStringLiteral("alpha"))->isActive; }));
    settle();
    EXPECT_EQ(created, 1);
}

TEST_F(AppScene, WithoutATrayThePanelOpensAsAWindowAndTheIconFollowsTheTunnels)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no tray";
    addConfig(QStringLiteral("alpha"));
    PellVeskApp app([&] { return &start(); }, quietUpdater());
    ASSERT_TRUE(waitUntil([&] { return app.isSceneInstalled(); }));
    ASSERT_TRUE(app.panel());
    EXPECT_EQ(app.panel()->mode(), MenuPanel::Mode::window);
    EXPECT_TRUE(app.panel()->isVisible());
    EXPECT_EQ(app.panel()->windowTitle(), QStringLiteral("PellVesk"));
    EXPECT_TRUE(app.panel()->contentView());
    EXPECT_EQ(app.trayIconName(), QStringLiteral("shield"));

    helper.setStatistics(QStringLiteral("alpha"), now - 5, 100, 200);
    bringUp(QStringLiteral("alpha"));
    EXPECT_EQ(app.trayIconName(), QStringLiteral("lock.shield.fill"));
}

// The setup assistant installs the helper through the manager; the panel
// shows the menu as soon as the manager says so.
TEST_F(AppScene, PanelSwitchesFromHelperSetupToTheMenuWhenTheHelperIsInstalled)
{
    TunnelManager::Options o = options(false);
    int installs = 0;
    o.installer = [&installs]() -> QCoro::Task<HelperInstaller::Result> {
        ++installs;
        co_return HelperInstaller::Result{true, std::nullopt};
    };
    o.helperStartPollInterval = std::chrono::milliseconds(20);
    TunnelManager& m = start(std::move(o));
    ASSERT_FALSE(m.helperInstalled());

    MenuPanel panel(&m, MenuPanel::Mode::window);
    ASSERT_TRUE(panel.helperSetupView());
    EXPECT_FALSE(panel.contentView());
    panel.show();

    addConfig(QStringLiteral("alpha"));
    m.installHelper();
    ASSERT_TRUE(waitUntil([&] { return m.helperInstalled(); }));
    EXPECT_EQ(installs, 1);
    ASSERT_TRUE(panel.contentView());
    EXPECT_FALSE(panel.helperSetupView());
    EXPECT_TRUE(panel.contentView()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return panel.contentView()->tunnelList()->tunnelRows().size() == 1; }));
}

TEST_F(AppScene, PopupClosesWhenItLosesTheFocusAndTheCausingClickDoesNotReopenIt)
{
    TunnelManager& m = start();
    MenuPanel panel(&m, MenuPanel::Mode::popup);
    QWidget other;
    other.resize(100, 100);
    other.show();

    panel.toggle(QRect(300, 0, 22, 22));
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible() && panel.isActiveWindow(); }));
    EXPECT_GE(panel.y(), 22) << "below an icon at the top";

    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
    // The tray click that took the focus arrives right after.
    panel.toggle(QRect(300, 0, 22, 22));
    EXPECT_FALSE(panel.isVisible());
    settle(400);
    panel.toggle(QRect(300, 0, 22, 22));
    EXPECT_TRUE(panel.isVisible());
    panel.toggle(QRect(300, 0, 22, 22));
    EXPECT_FALSE(panel.isVisible());
}

TEST(MenuPanelPlacement, SitsAtTheIconInsideTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(422, 300);
    // Icon in a top bar: centred below it (QRect(1000, 0, 24, 24).center() is x 1011).
    EXPECT_EQ(MenuPanel::placement(size, QRect(1000, 0, 24, 24), QRect(0, 28, 1920, 1052)),
              QRect(QPoint(1011 - 211, 28 + 4), size));
    // Icon at the right end of a bottom panel: above it, kept off the edge.
    EXPECT_EQ(MenuPanel::placement(size, QRect(1890, 1050, 24, 24), QRect(0, 0, 1920, 1046)),
              QRect(QPoint(1920 - 4 - 422, 1046 - 4 - 300), size));
    // Icon at the left end of a top bar.
    EXPECT_EQ(MenuPanel::placement(size, QRect(2, 0, 24, 24), screen).x(), 4);
}

// "Tunnel schließen & Beenden" with nothing up quits at once.
TEST_F(AppScene, CloseAndQuitWithNothingActiveQuitsAtOnce)
{
    addConfig(QStringLiteral("alpha"));
    TunnelManager& m = start();
    ContentView view(&m);
    QSignalSpy quit(&view, &ContentView::terminateRequested);
    view.closeTunnelsAndQuit();
    EXPECT_EQ(quit.count(), 1);
    settle();
    EXPECT_TRUE(helper.log().isEmpty());
}

// With two tunnels up: two downs, the second only after the first is
// answered, then the quit; state.json still lists both.
TEST_F(AppScene, CloseAndQuitBringsActiveTunnelsDownOneAfterTheOther)
{
    addConfig(QStringLiteral("alpha"));
    addConfig(QStringLiteral("beta"));
    addConfig(QStringLiteral("gamma"));
    TunnelManager& m = start();
    bringUp(QStringLiteral("alpha"));
    bringUp(QStringLiteral("beta"));
    helper.addLiveTunnel(QStringLiteral("stranger"));  // up, but not ours: no down for it
    m.refresh();
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("stranger")) != nullptr; }));
    const QByteArray stateBefore = readFile(stateFile());
    ASSERT_TRUE(stateBefore.contains("alpha") && stateBefore.contains("beta"));
    const QDateTime writtenBefore = QFileInfo(stateFile()).lastModified();

    ContentView view(&m);
    QSignalSpy quit(&view, &ContentView::terminateRequested);
    helper.hold(QStringLiteral("down"), QStringLiteral("alpha"));
    view.closeTunnelsAndQuit();
    ASSERT_TRUE(waitUntil([&] { return helper.count(QStringLiteral("start down alpha")) == 1; }));
    settle(300);
    EXPECT_EQ(helper.count(QStringLiteral("start down beta")), 0) << "the second down waits for the first";
    EXPECT_EQ(quit.count(), 0);
    helper.release(QStringLiteral("down"), QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([&] { return quit.count() == 1; }));

    QStringList downs;
    for (const QString& line : helper.log())
        if (line.contains(QLatin1String(" down ")))
            downs << line;
    EXPECT_EQ(downs, (QStringList{"start down alpha", "end down alpha", "start down beta", "end down beta"}));
    EXPECT_EQ(readFile(stateFile()), stateBefore);
    EXPECT_EQ(QFileInfo(stateFile()).lastModified(), writtenBefore);
}

// The copy the menu entry was built with decides, not the current row.
TEST_F(AppScene, DeleteBringsAnActiveCopyDownFirstAndDeletesAnInactiveOneAtOnce)
{
    const struct {
        const char* name;
        bool upForReal;
        bool copyActive;
        bool expectDown;
    } cases[] = {
        {"inactive", false, false, false},
        {"active", true, true, true},
        {"stalecopy", false, true, true},  // the copy says up, the row no longer does
        {"freshrow", true, false, false},  // the copy says down: deleted at once, no down
    };
    for (const auto& c : cases)
        addConfig(QString::fromLatin1(c.name));
    TunnelManager& m = start();
    for (const auto& c : cases)
        if (c.upForReal)
            bringUp(QString::fromLatin1(c.name));
    ContentView view(&m);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const Tunnel* current = row(name);
        ASSERT_TRUE(current);
        Tunnel copy = *current;
        copy.isActive = c.copyActive;
        view.deleteTunnel(copy);
        if (!c.expectDown) {
            // Deleted right away, without a request.
            EXPECT_FALSE(QFile::exists(configPath(name)));
            EXPECT_EQ(row(name), nullptr);
        } else {
            ASSERT_TRUE(waitUntil([&] { return !QFile::exists(configPath(name)) && row(name) == nullptr; }));
        }
        settle(100);
        EXPECT_EQ(helper.count(QStringLiteral("start down ") + name), c.expectDown ? 1 : 0);
    }
    // A failed down (here: the tunnel was not up) still deletes, and says why.
    EXPECT_TRUE(m.errorMessage().has_value());
    EXPECT_TRUE(m.errorMessage()->startsWith(QStringLiteral("„stalecopy“ ließ sich nicht ausschalten.")))
        << m.errorMessage()->toStdString();
}

TEST(StartWindows, SideBySideWhereTheScreenHasRoomForBoth)
{
    const QSize panel(420, 300), assistant(820, 580);
    struct Case {
        QRect available;
        std::optional<std::pair<QPoint, QPoint>> expected;
    };
    const Case cases[] = {
        // A full-HD screen below a top bar: the pair centred, the panel first.
        {QRect(0, 32, 1920, 1048), std::make_pair(QPoint(328, 266), QPoint(772, 266))},
        // Exactly wide enough (with the gap for the frames).
        {QRect(0, 0, 1264, 600), std::make_pair(QPoint(0, 10), QPoint(444, 10))},
        {QRect(0, 0, 1263, 600), std::nullopt},
        {QRect(0, 0, 1024, 768), std::nullopt},
        {QRect(0, 0, 1920, 560), std::nullopt},  // too low for the assistant
    };
    for (const Case& c : cases)
        EXPECT_EQ(PellVeskApp::sideBySide(panel, assistant, c.available), c.expected)
            << c.available.width() << "x" << c.available.height();
}

TEST(StartWindows, ThePanelDoesNotCoverTheAssistant)
{
    QWidget panel;
    panel.resize(420, 300);
    QWidget assistant;
    assistant.resize(820, 580);
    panel.show();
    assistant.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&assistant));

    PellVeskApp::arrangeBesideAssistant(&panel, &assistant, QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(panel.frameGeometry().intersects(assistant.frameGeometry()));

    // No room for both: the panel opened last, but the assistant is on top.
    panel.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &panel; }, 2000));
    PellVeskApp::arrangeBesideAssistant(&panel, &assistant, QRect(0, 0, 1024, 768));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &assistant; }, 2000));
}

TEST_F(AppScene, AnotherStartBringsThePanelBack)
{
    PellVeskApp app([&] { return &start(); }, quietUpdater());
    ASSERT_TRUE(waitUntil([&] { return app.isSceneInstalled(); }));
    if (SetupWizard::window())
        SetupWizard::window()->hide();
    app.panel()->hide();
    app.bringToFront();
    EXPECT_TRUE(app.panel()->isVisible());

    // With the assistant open, it is the one that comes to the front.
    SetupWizard::show(SetupStep::tunnels, false);
    app.panel()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == app.panel(); }, 2000));
    app.bringToFront();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == SetupWizard::window(); }, 2000));
    SetupWizard::window()->hide();
}
