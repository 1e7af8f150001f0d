#include "ContentView.h"
#include "Defaults.h"
#include "EventLoopWait.h"
#include "HelperSetupView.h"
#include "MenuPanel.h"
#include "PellVeskApp.h"
#include "PlainButton.h"
#include "ProminentButton.h"
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "UpdateTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

// The menu's ways into the assistant open its one window at the right page.
// Each test begins without that window, as a fresh start does.
class SetupEntryPoints : public ::testing::Test {
protected:
    void SetUp() override { dropSetupWindow(); }
    void TearDown() override { dropSetupWindow(); }
    ScopedXdgHome home;
};

TEST_F(SetupEntryPoints, EmptyListOpensTheTunnelsPage)
{
    ManagerFixture fixture(true);
    ContentView menu(fixture.manager.get());
    menu.show();
    auto* link = menu.findChild<PlainButton*>(QStringLiteral("importOrCreate"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Tunnel importieren oder anlegen …"));
    EXPECT_TRUE(link->isVisibleTo(&menu));
    link->click();
    ASSERT_NE(SetupWizard::window(), nullptr);
    EXPECT_TRUE(SetupWizard::window()->isVisible());
    EXPECT_EQ(SetupModel::shared()->step(), SetupStep::tunnels);
    EXPECT_FALSE(SetupModel::shared()->onboarding());
}

TEST_F(SetupEntryPoints, SetupEntryOpensWhereTheRuleSays)
{
    ManagerFixture fixture(true);
    ContentView menu(fixture.manager.get());
    auto* entry = menu.findChild<PlainButton*>(QStringLiteral("setupAssistant"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Einrichtung …"));
    entry->click();
    ASSERT_NE(SetupWizard::window(), nullptr);
    EXPECT_TRUE(SetupWizard::window()->isVisible());
    SetupModel* model = SetupModel::shared();
    EXPECT_FALSE(model->onboarding());
    EXPECT_EQ(model->step(), SetupWizard::chooseStep(std::nullopt, false,
                                                     SetupProgress::of(model->status(), *TunnelManager::shared())));
}

// The application itself: the start-up check and the helper screen's button.
TEST_F(SetupEntryPoints, StartUpCheckAndHelperScreen)
{
    // The application starts its error reporter: nothing may reach the maker.
    Defaults::standard().setValue(QStringLiteral("VeskKitErrorReports"), false);
    // The shared tunnel manager and setup assistant, but an updater that asks nobody.
    const auto updates = UpdateManagerTestAccess::make(
        testConfiguration(QUrl(QStringLiteral("http://127.0.0.1:9")), {}), Bundle::main(), {});
    PellVeskApp app({}, [&] { return updates.get(); });
    // Both run from the event loop, after the constructor has returned.
    EXPECT_EQ(SetupWizard::window(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.isSceneInstalled() && SetupWizard::window(); }, 5000));
    // A fresh home has no tunnels: an onboarding, whatever the helper's state.
    EXPECT_TRUE(SetupWizard::window()->isVisible());
    EXPECT_TRUE(SetupModel::shared()->onboarding());
    EXPECT_EQ(SetupModel::shared()->step(), SetupStep::welcome);
    EXPECT_EQ(app.tunnelManager(), TunnelManager::shared());
    // Without a tray the panel opened as a window after the assistant; on this
    // small screen the two do not fit side by side, so the assistant is on top.
    ASSERT_EQ(app.panel()->mode(), MenuPanel::Mode::window);
    EXPECT_TRUE(app.panel()->isVisible());
    EXPECT_TRUE(waitUntil([] { return QApplication::activeWindow() == SetupWizard::window(); }, 2000));

    HelperSetupView* helperScreen = app.panel()->helperSetupView();
    if (TunnelManager::shared()->helperInstalled())
        GTEST_SKIP() << "a helper is installed on this machine, so the panel shows the menu";
    ASSERT_NE(helperScreen, nullptr);
    SetupWizard::window()->close();
    helperScreen->setupButton()->click();
    EXPECT_TRUE(SetupWizard::window()->isVisible());
    SetupModel* model = SetupModel::shared();
    EXPECT_FALSE(model->onboarding());
    EXPECT_EQ(model->step(), SetupWizard::chooseStep(std::nullopt, false,
                                                     SetupProgress::of(model->status(), *TunnelManager::shared())));
}
