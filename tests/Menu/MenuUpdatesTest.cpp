/*
 * Tests the menu's support and update badges and the footer's updates entry, against an update
 * server and a support desk the fixture runs on loopback. SetUp starts the tunnel manager and
 * shows a MenuPanel wired to the update manager. askedTicket puts a ticket on the desk and records
 * it locally, so the support manager picks it up on its next refresh. release gives a fixed
 * manifest for version 9.0.
 */
#include "AppFixture.h"
#include "Appearance.h"
#include "ContentView.h"
#include "MenuFooter.h"
#include "DeskServer.h"
#include "MenuPanel.h"
#include "PlainButton.h"
#include "UpdateTestSupport.h"
#include "support/SupportBadge.h"
#include "support/SupportManager.h"
#include "support/SupportStore.h"
#include "update/UpdateBadge.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// The menu with an updater that asks the test's own server on loopback, and
// a support desk on loopback too.
class MenuUpdates : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Every update query gets a 404 answer unless a test sets another.
        server.setAnswer({404, "", {}});
        updates =
            UpdateManagerTestAccess::make(testConfiguration(server.base(), key.publicKeyText()), Bundle::main(), {});
        support = std::make_unique<SupportManager>(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(),
                                                                    KitConfiguration::productionPublicKey()));
        start();
        panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::window, updates.get());
        panel->show();
    }
    void TearDown() override
    {
        // Any open update window is closed first, and the panel goes before the update manager it
        // points at.
        closeUpdateWindow();
        panel.reset();
        updates.reset();
        support.reset();
        AppFixture::TearDown();
    }
    // Returns a reference, so it needs the panel to have a content view.
    ContentView& menu() { return *panel->contentView(); }
    // A ticket on the desk that this machine made, with one message of the user.
    DeskServer::Made askedTicket()
    {
        const DeskServer::Made made =
            desk.addTicket("Frage", "open", json::array({DeskServer::message("m1", false, "x")}));
        // The id and token go to the front of the stored list, under the same app key the
        // fixture's support manager uses.
        const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
        SupportStore::Data data = store.load();
        data.tickets.prepend({QString::fromStdString(made.id), QString::fromStdString(made.token)});
        store.save(data);
        return made;
    }
    static UpdateManifest release()
    {
        // Only the version is changed from the sample manifest.
        UpdateManifest manifest = sampleManifest(QUrl(QStringLiteral("https://downloads.example.org/PellVesk-9.zip")));
        manifest.version = QStringLiteral("9.0");
        return manifest;
    }

    UpdateServer server;
    TestSigningKey key;
    DeskServer desk;
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<SupportManager> support;
    std::unique_ptr<MenuPanel> panel;
};

}  // namespace

TEST_F(MenuUpdates, StripIsThereWhileEitherBadgeHasSomethingToShow)
{
    // A ticket of this machine, which gets an answer it has not seen.
    const DeskServer::Made made = askedTicket();

    // The first refresh loads the ticket before the desk answers it, so the answer that follows is
    // unseen.
    await(support->refresh(true));
    desk.answer(made.id, "Antwort");
    // A ContentView of its own over the same managers, separate from the fixture's panel.
    ContentView view(manager.get(), nullptr, support.get(), updates.get());
    view.show();
    const struct {
        const char* what;
        bool unread;
        bool update;
    } cases[] = {
        {"none", false, false}, {"support only", true, false}, {"update only", false, true},
        {"both", true, true},   {"none again", false, false},
    };
    // loaded says whether the latest answer has been fetched. A case that wants unread fetches it,
    // and a case that wants none marks the ticket seen and posts a new answer, which stays
    // unfetched until the next unread case.
    bool loaded = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unread && !loaded) {
            await(support->refresh(true));
            loaded = true;
        }
        if (!c.unread && loaded) {
            support->markSeen(support->tickets().first());
            desk.answer(made.id, "Noch eine Antwort");
            loaded = false;
        }
        // nullopt clears the available release, so the update badge hides again.
        UpdateManagerTestAccess::setAvailable(*updates, c.update ? std::optional(release()) : std::nullopt);
        // ASSERT, because the visibility checks below mean nothing if the support badge's content
        // is not what the case expects.
        ASSERT_EQ(view.supportBadge()->hasContent(), c.unread);
        EXPECT_EQ(view.badgeRow()->isVisible(), c.unread || c.update);
        EXPECT_EQ(view.supportBadge()->isVisible(), c.unread);
        EXPECT_EQ(view.updateBadge()->isVisible(), c.update);
    }
    // The update badge comes after the support badge, at the right end.
    UpdateManagerTestAccess::setAvailable(*updates, release());
    // The answer posted in the last case is still unfetched, so this refresh shows the support
    // badge again beside the update badge.
    await(support->refresh(true));
    QApplication::processEvents();
    // Compares the right edge of one badge with the left edge of the other, so any overlap fails
    // too.
    EXPECT_LT(view.supportBadge()->geometry().right(), view.updateBadge()->geometry().left());
}

TEST_F(MenuUpdates, UpdatesEntryOpensTheWindowAndChecks)
{
    PlainButton* entry = menu().footer()->updatesButton();
    ASSERT_TRUE(entry);
    // The title ends in a space and a single ellipsis character.
    EXPECT_EQ(entry->text(), QStringLiteral("Updates …"));
    entry->click();
    ASSERT_TRUE(UpdateWindow::current());
    EXPECT_TRUE(UpdateWindow::current()->isVisible());
    EXPECT_EQ(UpdateWindow::current()->manager(), updates.get());
    // With the server answering 404, the check ends in upToDate after exactly one query.
    ASSERT_TRUE(waitUntil([&] { return updates->state() == UpdateState::upToDate(); }));
    EXPECT_EQ(server.queryCount(), 1);
}

TEST_F(MenuUpdates, BadgeOpensTheWindow)
{
    UpdateManagerTestAccess::setAvailable(*updates, release());
    // A release alone shows the update badge and, with it, the badge row.
    ASSERT_TRUE(menu().updateBadge()->isVisible());
    EXPECT_TRUE(menu().badgeRow()->isVisible());
    menu().updateBadge()->click();
    ASSERT_TRUE(UpdateWindow::current());
    EXPECT_TRUE(UpdateWindow::current()->isVisible());
    // Clicking the badge also starts a check, seen as one query at the server.
    ASSERT_TRUE(waitUntil([&] { return server.queryCount() == 1; }));
}

// The strip with both badges, light and dark, for a person to look at.
TEST_F(MenuUpdates, StripWithBothBadgesScreenshots)
{
    // The screenshots show the German texts.
    ScopedKitLanguage language{"de"};
    const DeskServer::Made made = askedTicket();
    await(support->refresh(true));
    // Two answers come after the first refresh and are fetched by the second, so the support badge
    // has unread content.
    desk.answer(made.id, "Antwort");
    desk.answer(made.id, "Noch eine");
    await(support->refresh(true));
    UpdateManagerTestAccess::setAvailable(*updates, release());
    // Each palette holds only for its own view; the earlier palette is set back at the end of each
    // round.
    for (const auto& [theme, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        const QPalette old = QApplication::palette();
        QApplication::setPalette(palette);
        ContentView view(manager.get(), nullptr, support.get(), updates.get());
        view.show();
        settle(100);
        ASSERT_TRUE(view.supportBadge()->isVisible());
        ASSERT_TRUE(view.updateBadge()->isVisible());
        // The save result is checked, so an unwritable output path fails the test.
        EXPECT_TRUE(view.grab().toImage().save(testOutputPath(QStringLiteral("menu-both-badges-%1.png").arg(theme))));
        QApplication::setPalette(old);
    }
}
