#include "Defaults.h"
#include "Framing.h"
#include "HelperInstaller.h"
#include "HelperSetupView.h"
#include "MenuPanel.h"
#include "PellVeskApp.h"
#include "PrivateSystemPlaces.h"
#include "SetupModel.h"
#include "SetupWizard.h"
#include "Slowdown.h"
#include "StuckListener.h"
#include "TestEnv.h"
#include "TunnelManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// /run, /tmp and the layers over /usr/local are this program's own; the
// network has nothing but loopback, so the updater's check reaches no one.
const bool inPrivatePlaces = PrivateSystemPlaces::enter();

// A helper whose program is installed and whose socket listens but accepts
// nobody: the panel shows at once, and the assistant's launch rule and the
// helper screen follow when the look at the socket has run out of its bound.
TEST(StuckHelperStart, PanelFirstThenTheStoppedHelperScreenAndTheAssistant)
{
    if (!inPrivatePlaces)
        GTEST_SKIP() << "needs places of its own (root): " << PrivateSystemPlaces::failure();
    ScopedXdgHome home;
    Defaults::standard().setValue(QStringLiteral("VeskKitErrorReports"), false);
    Defaults::standard().setValue(QStringLiteral("VeskKit.updates.automatic"), false);
    Defaults::standard().setValue(QStringLiteral("setup.done"), true);

    const QString program = QString::fromLatin1(HelperInstaller::installedHelperPath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    StuckListener stuck(QString::fromLatin1(Framing::socketPath));
    ASSERT_TRUE(stuck.full());

    QElapsedTimer since;
    since.start();
    PellVeskApp app;
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.isSceneInstalled(); }, 5000));
    EXPECT_LT(since.elapsed(), 700 * kSlowdown);  // the look is bounded at 1 s
    TunnelManager* manager = TunnelManager::shared();
    EXPECT_FALSE(manager->helperChecked());
    EXPECT_TRUE(app.panel()->isVisible());
    EXPECT_EQ(SetupWizard::window(), nullptr);  // the launch rule waits for the look

    ASSERT_TRUE(QTest::qWaitFor([] { return SetupWizard::window() && SetupWizard::window()->isVisible(); }, 5000));
    EXPECT_GE(since.elapsed(), 900);
    EXPECT_TRUE(manager->helperChecked());
    EXPECT_FALSE(manager->helperInstalled());
    EXPECT_FALSE(SetupModel::shared()->onboarding());
    EXPECT_NE(SetupModel::shared()->step(), SetupStep::welcome);
    HelperSetupView* screen = app.panel()->helperSetupView();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->shownTitle(), QStringLiteral("Der Helfer läuft nicht mehr"));
    // No room on this screen for the two side by side: the assistant is on top.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == SetupWizard::window(); }, 2000));
}

}  // namespace
