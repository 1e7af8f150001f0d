/*
 * Tests the menu's support entry points against a local fake desk server: the badge strip under
 * the header, the footer's "Support …" button and the badge that open the support window, and
 * screenshots of the strip in both themes. Each test gets a scoped XDG home, German as the kit
 * language, a desk server and a support manager pointed at that server's URL. A test first creates
 * a conversation on the desk, records it with remember(), then calls refresh(true), because the
 * manager learns of recorded entries only when it refreshes. The views read everything from the
 * shared manager.
 */
#include "Appearance.h"
#include "ContentView.h"
#include "MenuFooter.h"
#include "DeskServer.h"
#include "EventLoopWait.h"
#include "PlainButton.h"
#include "SupportTestKit.h"
#include "TestEnv.h"

#include "KitConfiguration.h"
#include "support/SupportBadge.h"
#include "support/SupportStore.h"
#include "support/SupportWindow.h"

#include <QCoroTask>
#include <QLayout>

#include <gtest/gtest.h>

#include <memory>

using nlohmann::json;

namespace {

// Members are built in declaration order, so the scoped home and language are in place before the
// desk server and the manager exist, and desk.url() already works when the initializer list builds
// the manager.
class MenuSupport : public ::testing::Test {
protected:
    MenuSupport()
        : manager(std::make_unique<SupportManager>(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(),
                                                                    KitConfiguration::productionPublicKey())))
    {}

    // Loads the support store file, puts the new id and token at the front of its list and saves
    // it back. Two calls therefore leave the later entry first. The manager sees the entry only
    // after its next refresh.
    std::string remember(const DeskServer::Made& made) const
    {
        const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
        SupportStore::Data data = store.load();
        data.tickets.prepend({QString::fromStdString(made.id), QString::fromStdString(made.token)});
        store.save(data);
        return made.id;
    }

    ScopedXdgHome xdg;
    ScopedKitLanguage language{"de"};
    DeskServer desk;
    std::unique_ptr<SupportManager> manager;
};

}  // namespace

// The strip under the header: there while a badge has content.
TEST_F(MenuSupport, BadgeStripShowsWhileABadgeHasContent)
{
    ContentView view(nullptr, nullptr, manager.get());
    view.show();
    EXPECT_FALSE(view.badgeRow()->isVisible());  // no badge has anything to show

    // The conversation's only message gives the badge nothing to show, so the strip stays hidden
    // after this refresh. Only desk.answer adds a reply that the next refresh turns into "1 neue
    // Antwort".
    const std::string id =
        remember(desk.addTicket("Frage", "open", json::array({DeskServer::message("m1", false, "x")})));
    QCoro::waitFor(manager->refresh(true));
    EXPECT_FALSE(view.badgeRow()->isVisible());
    desk.answer(id, "Antwort");
    QCoro::waitFor(manager->refresh(true));
    EXPECT_TRUE(view.badgeRow()->isVisible());  // support only: shown, though no update is there
    EXPECT_TRUE(view.supportBadge()->isVisible());
    EXPECT_EQ(view.supportBadge()->title(), QStringLiteral("1 neue Antwort"));
    // Checks the strip's layout margins exactly: 14 px left and right, none on top, 6 px below.
    const QMargins margins = view.badgeRow()->layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(14, 0, 14, 6));
}

// "Support …" and the badge open the window without preparing a request; a
// ticket already selected stays.
TEST_F(MenuSupport, SupportEntriesOpenTheWindow)
{
    const std::string answered =
        remember(desk.addTicket("Antwort da", "answered", json::array({DeskServer::message("a1", true, "x")})));
    // Because remember() prepends, "other" ends up ahead of "answered" in the store.
    const std::string other = remember(desk.addTicket("Andere", "open"));
    QCoro::waitFor(manager->refresh(true));
    ContentView view(nullptr, nullptr, manager.get());
    view.show();

    ASSERT_NE(view.footer()->supportButton(), nullptr);
    EXPECT_EQ(view.footer()->supportButton()->text(), QStringLiteral("Support …"));
    EXPECT_EQ(view.footer()->supportButton()->toolTip(),
              QStringLiteral("Wunsch, Rückmeldung oder Fehler an den Entwickler – mit Verlauf und Antworten"));
    // With a selection already made, the button must leave it alone and must not change the draft
    // kind from its default.
    manager->setSelection(QString::fromStdString(other));
    view.footer()->supportButton()->click();
    ASSERT_NE(supportWindow(), nullptr);
    EXPECT_TRUE(supportWindow()->isVisible());
    EXPECT_EQ(manager->selection(), QString::fromStdString(other));
    EXPECT_EQ(manager->draftKind(), SupportKind::idea());

    supportWindow()->close();
    // With the selection cleared, the badge click selects the conversation that has the answer.
    manager->setSelection(std::nullopt);
    ASSERT_TRUE(view.supportBadge()->isVisible());
    view.supportBadge()->click();
    EXPECT_TRUE(supportWindow()->isVisible());
    EXPECT_EQ(manager->selection(), QString::fromStdString(answered));
    // Opening the window causes further list requests beyond the one explicit refresh. Waiting for
    // at least three and for loading to stop means no request is still running when the fixture is
    // torn down.
    EXPECT_TRUE(waitUntil([&] { return !manager->isLoading() && desk.count("/list") >= 3; }));
}

// The menu with the support badge in its strip, light and dark, for a person to look at.
TEST_F(MenuSupport, StripScreenshots)
{
    const std::string id = remember(
        desk.addTicket("Frage", "answered",
                       json::array({DeskServer::message("s1", true, "x"), DeskServer::message("s2", true, "y")})));
    QCoro::waitFor(manager->refresh(true));
    // Each theme swaps in its palette, builds a fresh view under it, and then restores the
    // previous palette, so later tests see the same palette as before.
    for (const auto& [theme, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        const QPalette old = QApplication::palette();
        QApplication::setPalette(palette);
        ContentView view(nullptr, nullptr, manager.get());
        view.show();
        // Gives layout and painting time to finish before the grab.
        settle(100);
        ASSERT_TRUE(view.badgeRow()->isVisible());
        EXPECT_TRUE(view.grab().toImage().save(testOutputPath(QStringLiteral("menu-support-strip-%1.png").arg(theme))));
        QApplication::setPalette(old);
    }
}
