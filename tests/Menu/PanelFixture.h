#pragma once

#include "AppFixture.h"
#include "ContentView.h"
#include "TunnelList.h"
#include "MenuPanel.h"
#include "TunnelRow.h"

#include <QTest>

#include <memory>

// The menu as the panel hosts it, over AppFixture's manager and helper.
class PanelFixture : public AppFixture {
protected:
    void TearDown() override
    {
        panel.reset();
        AppFixture::TearDown();
    }

    // As a window: no focus games. `view` is the panel's list, or null while
    // the panel shows the helper's screen in its place.
    void open()
    {
        panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::window);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        view = panel->contentView();
    }

    TunnelRow* rowWidget(const QString& id) const
    {
        for (TunnelRow* r : view->tunnelList()->tunnelRows())
            if (r->tunnel().id == id)
                return r;
        return nullptr;
    }

    std::unique_ptr<MenuPanel> panel;
    ContentView* view = nullptr;
};
