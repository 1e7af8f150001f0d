#include "AppFixture.h"
#include "Appearance.h"
#include "ContentView.h"
#include "MenuHeader.h"
#include "TunnelList.h"
#include "MenuFooter.h"
#include "LayoutCheck.h"
#include "MenuPanel.h"
#include "PlainButton.h"
#include "ReadabilityCheck.h"
#include "TunnelListScroll.h"
#include "TunnelRow.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QTest>

// The panel on a small screen: never taller than the screen's free height;
// with many tunnels the list scrolls and header and footer stay in reach.
class PanelFit : public AppFixture {
protected:
    void openWith(int tunnels, const QRect& screen)
    {
        for (int i = 0; i < tunnels; ++i)
            addConfig(QStringLiteral("tunnel-%1").arg(i, 2, 10, QLatin1Char('0')));
        start();
        ASSERT_EQ(manager->tunnels().size(), tunnels);
        panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::popup, nullptr);
        panel->setScreenArea(screen);
        panel->popUp(QRect(screen.right() - 200, screen.top(), 22, 22));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        settle(60);
    }

    // Whether the widget lies wholly on the screen, where the user can reach it.
    static bool onScreen(const QWidget* w, const QRect& screen)
    {
        return screen.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    }

    void TearDown() override
    {
        panel.reset();
        AppFixture::TearDown();
    }

    std::unique_ptr<MenuPanel> panel;
};

TEST_F(PanelFit, ThirtyTunnelsOnAnEightHundredPixelScreenScrollTheList)
{
    const QRect screen(0, 0, 1280, 800);
    openWith(30, screen);
    ContentView* view = panel->contentView();
    ASSERT_TRUE(view);
    panel->grab().save(testOutputPath(QStringLiteral("menu-30-tunnels-800.png")));
    TunnelListScroll* list = view->tunnelListScroll();
    EXPECT_LE(panel->height(), screen.height());
    EXPECT_TRUE(screen.contains(panel->geometry())) << panel->geometry().y() << " " << panel->height();
    EXPECT_GE(list->heightLimit(), 0);
    EXPECT_GT(list->naturalHeight(), list->height());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    // Header and footer: every control of them on screen.
    const QList<QWidget*> reach{view->header(),
                                view->footer()->importButton(),
                                view->footer()->deleteMenuButton(),
                                view->footer()->refreshButton(),
                                view->footer()->loginCheckBox(),
                                view->footer()->supportButton(),
                                view->footer()->quitMenuButton()};
    for (QWidget* w : reach)
        EXPECT_TRUE(onScreen(w, screen)) << w->objectName().toStdString();
    // The last tunnel is reached by scrolling, and its switch is in view then.
    TunnelRow* last = view->tunnelList()->tunnelRows().constLast();
    list->ensureWidgetVisible(last);
    settle(30);
    EXPECT_TRUE(last->visibleRegion().boundingRect().size() == last->size());
    EXPECT_TRUE(onScreen(last, screen));
    EXPECT_EQ(layoutReport(panel.get()).toStdString(), "");
    // The footer's captions whole, the login box's among them.
    EXPECT_EQ(cutTexts(panel.get(), {QStringLiteral("name")}).join(QLatin1Char('\n')).toStdString(), "");
    panel->grab().save(testOutputPath(QStringLiteral("menu-30-tunnels-800-scrolled.png")));
}

// Where everything fits, the panel is what it always was: no limit, no scroll
// bar, the list as tall as its rows.
TEST_F(PanelFit, FiveTunnelsAreShownAsBefore)
{
    const QRect screen(0, 0, 1280, 800);
    openWith(5, screen);
    ContentView* view = panel->contentView();
    ASSERT_TRUE(view);
    TunnelListScroll* list = view->tunnelListScroll();
    EXPECT_EQ(list->heightLimit(), -1);
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->height(), list->naturalHeight());
    EXPECT_EQ(list->height(), view->tunnelList()->height());
    int rows = 0;
    for (const TunnelRow* row : view->tunnelList()->tunnelRows())
        rows += row->height();
    // The list's margins (6 above and below) and the 2 px between rows.
    EXPECT_EQ(view->tunnelList()->height(), rows + 12 + 4 * 2);
    EXPECT_EQ(panel->height(), view->height() + 2);
    EXPECT_EQ(layoutReport(panel.get()).toStdString(), "");
    panel->grab().save(testOutputPath(QStringLiteral("menu-5-tunnels-800.png")));
}

// A tunnel list that grows while the panel is open: the panel stops at the
// screen's edge; one that shrinks again loses its scroll bar.
TEST_F(PanelFit, ListGrowsAndShrinksWhileOpen)
{
    const QRect screen(0, 0, 1280, 800);
    openWith(5, screen);
    for (int i = 5; i < 30; ++i)
        addConfig(QStringLiteral("tunnel-%1").arg(i, 2, 10, QLatin1Char('0')));
    manager->refresh();
    ASSERT_TRUE(waitUntil([&] { return manager->tunnels().size() == 30; }));
    settle(60);
    EXPECT_LE(panel->height(), screen.height());
    EXPECT_TRUE(onScreen(panel->contentView()->footer()->quitMenuButton(), screen));
    for (int i = 5; i < 30; ++i)
        QFile::remove(configPath(QStringLiteral("tunnel-%1").arg(i, 2, 10, QLatin1Char('0'))));
    manager->refresh();
    ASSERT_TRUE(waitUntil([&] { return manager->tunnels().size() == 5; }));
    settle(60);
    TunnelListScroll* list = panel->contentView()->tunnelListScroll();
    EXPECT_EQ(list->heightLimit(), -1);
    EXPECT_EQ(list->height(), list->naturalHeight());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
}
