/*
 * Drives the menu's widgets with simulated clicks and context-menu events against the test helper.
 * It checks rows, switches, status lines, the error banner, the footer menus, the helper screens,
 * and the popup's return after a file dialog. MenuWidgets extends PanelFixture with helpers for
 * the popup menus that footer buttons and context menus open: clickMenuEntry waits for such a menu
 * and clicks an entry by its shown text, and menuEntries lists the shown texts while checking that
 * no entry has a mnemonic. PaintCounter counts paint events, to prove that a poll redraws only
 * what changed.
 */
#include "ActionButton.h"
#include "BusyIndicator.h"
#include "ContentView.h"
#include "TunnelList.h"
#include "MenuFooter.h"
#include "ErrorBanner.h"
#include "ForeignTunnelRow.h"
#include "HelperSetupView.h"
#include "LayoutHold.h"
#include "MenuPanel.h"
#include "PanelFixture.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "ProminentButton.h"
#include "SelectableText.h"
#include "StatusDot.h"
#include "StuckListener.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"
#include "TunnelRow.h"
#include "TunnelManagerTestAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QDialog>

#include <limits>

// The menu clicked through as a user would, against the test-only helper.
class MenuWidgets : public PanelFixture {
protected:
    void TearDown() override
    {
        // Closes any popup a test left open before the base fixture tears down.
        closePopups();
        PanelFixture::TearDown();
    }

    static void closePopups()
    {
        // Loops, because closing one popup can leave another one active beneath it.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    // Clicks the menu entry titled `text` of the menu that is open now.
    static bool clickMenuEntry(const QString& text)
    {
        // Waits up to two seconds for a QMenu to become the active popup; a popup of any other
        // kind counts as none.
        if (!waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 2000))
            return false;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* action : menu->actions()) {
            // Matches iconText, the shown text, not text(). It clicks the centre of the entry's
            // geometry and returns false when no entry matches.
            if (action->iconText() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return true;
            }
        }
        return false;
    }

    // The entries as the menu shows them; none may carry a mnemonic, which
    // would eat an "&" of the text.
    static QStringList menuEntries(const QMenu* menu)
    {
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            // Every entry is checked; a failure is recorded without stopping the listing.
            EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
            texts << action->iconText();
        }
        return texts;
    }
};

TEST_F(MenuWidgets, SwitchBringsATunnelUpAndDownWithASpinnerMeanwhile)
{
    addConfig(QStringLiteral("home"), QStringLiteral("10.8.0.2/32"));
    start();
    helper.setStatistics(QStringLiteral("home"), now - 30, 1536, 0);
    open();
    TunnelRow* row = rowWidget(QStringLiteral("home"));
    ASSERT_TRUE(row);
    // Off: the name alone, a gray dot, the switch off.
    EXPECT_FALSE(row->toggleSwitch()->isOn());
    EXPECT_FALSE(row->addressButton()->isVisible());
    EXPECT_FALSE(row->statusLabel()->isVisible());
    EXPECT_EQ(row->dot()->kind(), StatusDot::Kind::idle);

    // The height before switching; the spinner must leave it unchanged.
    const int offHeight = row->height();
    // The helper holds the up request for home, so the switching state lasts until the release
    // below.
    helper.hold(QStringLiteral("up"), QStringLiteral("home"));
    QTest::mouseClick(row->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row->spinner()->isVisible(); }));
    EXPECT_FALSE(row->toggleSwitch()->isVisible()) << "no second press while switching";
    EXPECT_TRUE(row->spinner()->isAnimating());
    settle(50);
    EXPECT_EQ(row->height(), offHeight) << "the spinner takes the switch's room, the row keeps its height";
    helper.release(QStringLiteral("up"), QStringLiteral("home"));

    // Connected comes only after the release.
    ASSERT_TRUE(waitUntil([&] { return row->dot()->kind() == StatusDot::Kind::connected; }));
    // The row takes its new lines once the pointer that clicked rests.
    ASSERT_TRUE(waitUntil([&] { return !view->layoutHold()->isHolding(); }));
    EXPECT_TRUE(row->toggleSwitch()->isVisible());
    EXPECT_TRUE(row->toggleSwitch()->isOn());
    EXPECT_FALSE(row->spinner()->isAnimating());
    EXPECT_TRUE(row->addressButton()->isVisible());
    EXPECT_EQ(row->addressButton()->text(), QStringLiteral("10.8.0.2"));
    // Non-breaking spaces are turned into plain ones for the comparison; the 1536 bytes received
    // show as 1.5 KB.
    EXPECT_EQ(row->statusLabel()->text().replace(QChar(0xA0), QLatin1Char(' ')),
              QStringLiteral("Verbunden — 1.5 KB empfangen, 0 B gesendet"));
    EXPECT_EQ(row->statusLabel()->tone(), PaletteStyle::Tone::Green);
    EXPECT_TRUE(helper.isLive(QStringLiteral("home")));

    QTest::mouseClick(row->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !row->toggleSwitch()->isOn() && !row->spinner()->isVisible(); }));
    EXPECT_FALSE(helper.isLive(QStringLiteral("home")));
    EXPECT_FALSE(row->statusLabel()->isVisible());
    // One "end down home" entry in the helper's log: a single down request ran to its end.
    EXPECT_EQ(helper.count(QStringLiteral("end down home")), 1);
}

TEST_F(MenuWidgets, StatusLineFollowsTheConnectionAndTheAddressCopiesItself)
{
    addConfig(QStringLiteral("noaddr"), QString());
    addConfig(QStringLiteral("stale"), QStringLiteral("10.9.0.3/24"));
    start();
    // The rx and tx counts do not matter here, only the old handshake.
    helper.setStatistics(QStringLiteral("stale"), now - 600, 10, 20);  // last handshake long ago
    bringUp(QStringLiteral("noaddr"));
    bringUp(QStringLiteral("stale"));
    open();

    TunnelRow* noaddr = rowWidget(QStringLiteral("noaddr"));
    EXPECT_FALSE(noaddr->addressButton()->isVisible()) << "no address in the file";
    EXPECT_TRUE(noaddr->statusLabel()->isVisible());

    TunnelRow* stale = rowWidget(QStringLiteral("stale"));
    // A handshake 600 seconds old makes the row noConnectivity, with the orange tone.
    EXPECT_EQ(stale->dot()->kind(), StatusDot::Kind::noConnectivity);
    EXPECT_EQ(stale->statusLabel()->text(), QStringLiteral("Keine Verbindung — Gegenstelle antwortet nicht"));
    EXPECT_EQ(stale->statusLabel()->tone(), PaletteStyle::Tone::Orange);
    EXPECT_EQ(stale->addressButton()->toolTip(), QStringLiteral("Klicken zum Kopieren"));

    // The clipboard first holds other text, so the check proves the click copied the address
    // without its /24 prefix length.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(stale->addressButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("10.9.0.3"));
}

TEST_F(MenuWidgets, ContextMenuRemoveDeletesTheTunnel)
{
    addConfig(QStringLiteral("home"));
    addConfig(QStringLiteral("office"));
    start();
    bringUp(QStringLiteral("office"));
    open();

    // An inactive tunnel goes at once, without a request.
    TunnelRow* home = rowWidget(QStringLiteral("home"));
    // The context menu is opened by sending the event straight to the row, at a point inside it,
    // with the matching global position for placing the menu.
    QContextMenuEvent homeMenu(QContextMenuEvent::Mouse, QPoint(20, 10), home->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(home, &homeMenu);
    ASSERT_TRUE(clickMenuEntry(QStringLiteral("Entfernen")));
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("home")) == nullptr; }));
    EXPECT_FALSE(QFile::exists(configPath(QStringLiteral("home"))));
    // No "start down home" entry in the log: the inactive tunnel got no down request.
    EXPECT_EQ(helper.count(QStringLiteral("start down home")), 0);

    // An active one is brought down first.
    TunnelRow* office = rowWidget(QStringLiteral("office"));
    QContextMenuEvent officeMenu(QContextMenuEvent::Mouse, QPoint(20, 10), office->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(office, &officeMenu);
    ASSERT_TRUE(clickMenuEntry(QStringLiteral("Entfernen")));
    // Waits for the list to empty; by then the helper has one finished down request for office and
    // the file is gone.
    ASSERT_TRUE(waitUntil([&] { return view->tunnelList()->tunnelRows().isEmpty(); }));
    EXPECT_EQ(helper.count(QStringLiteral("end down office")), 1);
    EXPECT_FALSE(QFile::exists(configPath(QStringLiteral("office"))));
    EXPECT_FALSE(helper.isLive(QStringLiteral("office")));
    // With no rows left, the empty state takes their place.
    EXPECT_TRUE(view->emptyState()->isVisible());
}

TEST_F(MenuWidgets, ForeignRowsRemoveButtonTearsTheTunnelDown)
{
    addConfig(QStringLiteral("home"));
    start();
    open();
    // The section is hidden while there are no foreign tunnels.
    EXPECT_FALSE(view->tunnelList()->foreignSection()->isVisible()) << "no section without foreign tunnels";
    helper.addLiveTunnel(QStringLiteral("leftover"));
    // The foreign tunnel appears only after the refresh button makes the manager ask the helper
    // again.
    QTest::mouseClick(view->footer()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->tunnelList()->foreignRows().size() == 1; }));
    EXPECT_TRUE(view->tunnelList()->foreignSection()->isVisible());
    ForeignTunnelRow* foreign = view->tunnelList()->foreignRows().first();
    EXPECT_EQ(foreign->nameLabel()->text(), QStringLiteral("leftover"));
    EXPECT_EQ(foreign->removeButton()->toolTip(), QStringLiteral("Tunnel entfernen"));
    EXPECT_FALSE(foreign->findChild<ToggleSwitch*>()) << "a foreign row has no switch";

    QTest::mouseClick(foreign->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->tunnelList()->foreignRows().isEmpty(); }));
    EXPECT_FALSE(helper.isLive(QStringLiteral("leftover")));
    EXPECT_FALSE(view->tunnelList()->foreignSection()->isVisible());
    // The helper's ip log holds exactly one line, the direct deletion of the interface.
    EXPECT_EQ(readFile(helper.controlDir() + QStringLiteral("/ip.log")), QByteArray("ip link delete dev leftover\n"));
}

TEST_F(MenuWidgets, BannerShowsTheFailureSelectablyAndDismisses)
{
    addConfig(QStringLiteral("home"));
    // The helper fails the next up request for home with a two-line text whose first line is long
    // enough to wrap.
    helper.fail(QStringLiteral("up"), QStringLiteral("home"),
                "Line one of a long failure text that certainly needs more than one line in the banner\nline two");
    start();
    open();
    EXPECT_FALSE(view->errorBanner()->isVisible());
    // The row's top and height before the banner, to prove the banner neither moves nor resizes
    // the row.
    const int rowTop = rowWidget(QStringLiteral("home"))->geometry().top();
    const int rowHeight = rowWidget(QStringLiteral("home"))->height();
    QTest::mouseClick(rowWidget(QStringLiteral("home"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->errorBanner()->isVisible(); }));
    SelectableText* text = view->errorBanner()->messageText();
    // The banner starts with the sentence that names the tunnel, followed by the helper's own
    // text.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("„home“ ließ sich nicht einschalten.\nLine one")));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // At least three line heights: the long first line wraps at least once, and the second line
    // follows. The layout may take a moment, so the check polls for up to two seconds.
    EXPECT_TRUE(waitUntil([&] { return text->height() >= 3 * text->fontMetrics().height(); }, 2000))
        << "wraps over as many lines as it needs; height " << text->height();
    // The rows keep their layout whatever the message.
    EXPECT_EQ(rowWidget(QStringLiteral("home"))->geometry().top(), rowTop);
    EXPECT_EQ(rowWidget(QStringLiteral("home"))->height(), rowHeight);
    // The failed switch falls back to off.
    EXPECT_FALSE(rowWidget(QStringLiteral("home"))->toggleSwitch()->isOn());

    // selectAll proves that the whole text, second line included, is in the selectable widget.
    text->selectAll();
    EXPECT_TRUE(text->textCursor().selectedText().contains(QStringLiteral("line two")));

    QTest::mouseClick(view->errorBanner()->dismissButton(), Qt::LeftButton);
    // Dismissing clears the manager's error message, not just the banner.
    EXPECT_FALSE(manager->errorMessage().has_value());
    EXPECT_FALSE(view->errorBanner()->isVisible());
}

TEST_F(MenuWidgets, DeleteMenuListsEveryRowAndDeletesTheChosenOne)
{
    start();
    open();
    EXPECT_FALSE(view->footer()->deleteMenuButton()->isEnabled()) << "nothing to delete";

    addConfig(QStringLiteral("beta"));
    addConfig(QStringLiteral("Alpha"));
    addConfig(QStringLiteral("R&D"));  // put into the folder by hand
    helper.addLiveTunnel(QStringLiteral("zeta-foreign"));
    QTest::mouseClick(view->footer()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->tunnelList()->foreignRows().size() == 1; }));
    // One managed configuration or one foreign tunnel is enough to enable the button.
    EXPECT_TRUE(view->footer()->deleteMenuButton()->isEnabled());

    QTest::mouseClick(view->footer()->deleteMenuButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->footer()->deleteMenu()->isVisible(); }));
    // The entries come in case-insensitive order, the foreign one included, and "R&D" shows its
    // ampersand.
    EXPECT_EQ(menuEntries(view->footer()->deleteMenu()), (QStringList{"Alpha", "beta", "R&D", "zeta-foreign"}));
    ASSERT_TRUE(clickMenuEntry(QStringLiteral("beta")));
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("beta")) == nullptr; }));
    EXPECT_FALSE(QFile::exists(configPath(QStringLiteral("beta"))));
    // Into the trash, from where the file manager can bring it back.
    EXPECT_TRUE(QFile::exists(xdg.dataHome() + QStringLiteral("/Trash/files/beta.conf")));
    EXPECT_TRUE(QFile::exists(configPath(QStringLiteral("Alpha"))));
    // The menu's entries no longer include beta after the delete.
    EXPECT_EQ(menuEntries(view->footer()->deleteMenu()), (QStringList{"Alpha", "R&D", "zeta-foreign"}));

    // A foreign row has no configuration file: its interface is torn down,
    // as by the row's own button, and no down request names a path.
    QTest::mouseClick(view->footer()->deleteMenuButton(), Qt::LeftButton);
    ASSERT_TRUE(clickMenuEntry(QStringLiteral("zeta-foreign")));
    ASSERT_TRUE(waitUntil([&] { return view->tunnelList()->foreignRows().isEmpty(); }));
    EXPECT_FALSE(helper.isLive(QStringLiteral("zeta-foreign")));
    EXPECT_EQ(helper.count(QStringLiteral("start down zeta-foreign")), 0);
    // After the events settle there is no banner: removing the foreign row reported no failure.
    settle();
    EXPECT_FALSE(view->errorBanner()->isVisible());
    EXPECT_TRUE(view->tunnelList()->foreignRows().isEmpty());  // the next poll does not bring it back
    // An explicit refresh also leaves it gone.
    QTest::mouseClick(view->footer()->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(view->tunnelList()->foreignRows().isEmpty());
}

// A poll that only moves a live tunnel's counters leaves the delete menu as
// it is (the menu may be open); its entry still deletes the row as it is now.
TEST_F(MenuWidgets, DeleteMenuOutlastsAPollThatOnlyMovesCounters)
{
    addConfig(QStringLiteral("work"));
    start();
    helper.setStatistics(QStringLiteral("work"), now - 5, 1536, 0);
    bringUp(QStringLiteral("work"));
    open();
    ASSERT_EQ(menuEntries(view->footer()->deleteMenu()), QStringList{QStringLiteral("work")});
    // A QPointer becomes null if the action is deleted, which happens if the menu is rebuilt; the
    // check below relies on that.
    const QPointer<QAction> entry = view->footer()->deleteMenu()->actions().value(0);

    helper.setStatistics(QStringLiteral("work"), now - 5, 3 * 1024 * 1024, 0);
    QTest::mouseClick(view->footer()->refreshButton(), Qt::LeftButton);
    // 3 * 1024 * 1024 bytes received; waiting on the row's tunnel shows the poll has reached the
    // row.
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("work"))->tunnel().rxBytes == 3 * 1024 * 1024; }));
    settle();
    EXPECT_FALSE(entry.isNull()) << "the menu was built again for a change it does not show";

    ASSERT_FALSE(entry.isNull());
    // The kept action is triggered directly, as the open menu would trigger it.
    entry->trigger();
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("work")) == nullptr; }));
    EXPECT_FALSE(QFile::exists(configPath(QStringLiteral("work"))));
    EXPECT_FALSE(helper.isLive(QStringLiteral("work"))) << "a live tunnel goes down before its file goes";
}

TEST_F(MenuWidgets, RefreshReadsTheFolderAgain)
{
    addConfig(QStringLiteral("home"));
    start();
    open();
    ASSERT_EQ(view->tunnelList()->tunnelRows().size(), 1);
    addConfig(QStringLiteral("added-later"));
    // One file is added and one removed behind the manager's back, so only a refresh can show the
    // change.
    QFile::remove(configPath(QStringLiteral("home")));
    EXPECT_EQ(view->footer()->refreshButton()->toolTip(), QStringLiteral("Aktualisieren"));
    QTest::mouseClick(view->footer()->refreshButton(), Qt::LeftButton);
    // The rows change places once the pointer that clicked rests.
    ASSERT_TRUE(waitUntil([&] { return !view->layoutHold()->isHolding(); }));
    ASSERT_EQ(view->tunnelList()->tunnelRows().size(), 1);
    // Only the added configuration is left.
    EXPECT_EQ(view->tunnelList()->tunnelRows().first()->tunnel().id, QStringLiteral("added-later"));
}

TEST_F(MenuWidgets, LoginCheckboxRegistersTheLoginItemAndSavesIt)
{
    start();
    open();
    QCheckBox* login = view->footer()->loginCheckBox();
    EXPECT_EQ(login->text(), QStringLiteral("Beim Login starten"));
    EXPECT_FALSE(login->isChecked());
    // The autostart entry under the XDG config home; it exists while the box is checked and goes
    // when it is unchecked.
    const QString entry = xdg.configHome() + QStringLiteral("/autostart/pellvesk.desktop");

    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(manager->startAtLogin());
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(QFile::exists(entry));
    // The choice is also saved in the state file, as a JSON field.
    EXPECT_TRUE(readFile(stateFile()).contains("\"startAtLogin\":true"));

    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_FALSE(manager->startAtLogin());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(readFile(stateFile()).contains("\"startAtLogin\":false"));

    // A change made elsewhere (the setup assistant's switch) shows here too.
    manager->setStartAtLogin(true);
    EXPECT_TRUE(login->isChecked());
}

TEST_F(MenuWidgets, QuitMenuOffersBothWaysAndQuitsKeepingTunnels)
{
    addConfig(QStringLiteral("home"));
    start();
    bringUp(QStringLiteral("home"));
    open();
    // Spies on terminateRequested, the signal that the quit entry emits.
    QSignalSpy quit(view, &ContentView::terminateRequested);
    QTest::mouseClick(view->footer()->quitMenuButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->footer()->quitMenu()->isVisible(); }));
    EXPECT_EQ(menuEntries(view->footer()->quitMenu()),
              (QStringList{"Tunnel schließen & Beenden", "Beenden (Tunnel offen lassen)"}));
    ASSERT_TRUE(clickMenuEntry(QStringLiteral("Beenden (Tunnel offen lassen)")));
    EXPECT_EQ(quit.count(), 1);
    settle();
    // After settling, the tunnel is still live and no down request was started.
    EXPECT_TRUE(helper.isLive(QStringLiteral("home")));
    EXPECT_EQ(helper.count(QStringLiteral("start down home")), 0);
}

TEST_F(MenuWidgets, LoadingShowsTheSpinnerInPlaceOfTheRows)
{
    addConfig(QStringLiteral("home"));
    start();
    open();
    bool sawSpinner = false;
    bool sawEmpty = false;
    // With view as the context, the lambda samples the view at the moment loading begins. If
    // loading never starts, both flags stay false and the first check fails.
    QObject::connect(manager.get(), &TunnelManager::isLoadingChanged, view, [&] {
        if (manager->isLoading()) {
            sawSpinner = view->loadingIndicator()->isVisibleTo(view);
            sawEmpty = view->emptyState()->isVisibleTo(view) || view->tunnelList()->isVisibleTo(view);
        }
    });
    // The checks follow refresh directly, so both the start and the end of loading must have
    // happened by the time it returns.
    manager->refresh();
    EXPECT_TRUE(sawSpinner);
    EXPECT_FALSE(sawEmpty);
    EXPECT_FALSE(view->loadingIndicator()->isVisible());
    EXPECT_TRUE(view->tunnelList()->isVisible());
}

TEST_F(MenuWidgets, KilledHelperTurnsThePanelToTheHelperScreenWithoutTouchingTheRows)
{
    addConfig(QStringLiteral("home"));
    helper.setStatistics(QStringLiteral("home"), now - 5, 1000, 2000);
    TunnelManager::Options o = options();
    // A short recheck timeout and start poll interval, so the dead helper is noticed quickly.
    o.helperRecheckTimeout = std::chrono::milliseconds(300);
    o.helperStartPollInterval = std::chrono::milliseconds(50);
    start(std::move(o));
    bringUp(QStringLiteral("home"));
    open();
    // The tunnels as shown before the helper dies; they must come back unchanged.
    const QList<Tunnel> shown = manager->tunnels();
    ASSERT_TRUE(row(QStringLiteral("home"))->isActive);

    helper.kill();
    ASSERT_TRUE(QFile::exists(helper.socketPath()));  // the node without a listener
    // Runs a status refresh to its end, which finds nothing listening on the socket.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*manager));
    ASSERT_TRUE(waitUntil([&] { return panel->helperSetupView() != nullptr; }));
    // The helper screen replaces the content view, which is gone, not merely hidden.
    EXPECT_EQ(panel->contentView(), nullptr);
    EXPECT_EQ(manager->tunnels(), shown);  // not rewritten as off
    // A dead helper is not reported through the error banner.
    EXPECT_FALSE(manager->errorMessage().has_value());
    // It says that the helper stopped and how it starts again, not the first-time text.
    HelperSetupView* screen = panel->helperSetupView();
    EXPECT_EQ(screen->shownTitle(), QStringLiteral("Der Helfer läuft nicht mehr"));
    EXPECT_EQ(screen->shownExplanation(), HelperSetupView::explanationText(true));
    EXPECT_TRUE(screen->shownExplanation().contains(QStringLiteral("„Helfer wieder starten“ startet ihn neu")));
    // The tunnel the last status knew as up stays up, and the screen says so by name.
    EXPECT_EQ(screen->shownTunnelsStayUp(),
              QStringLiteral("Der Tunnel „home“ war verbunden und bleibt es. Ein- und ausschalten lässt er sich erst "
                             "wieder, wenn der Helfer läuft."));
}

TEST(HelperSetupViewTexts, TheTunnelsThatStayUpByName)
{
    // An empty list gives an empty text. Two names are joined with "und", three with commas and a
    // final "und", and the wording switches to the plural.
    EXPECT_EQ(HelperSetupView::tunnelsStayUpText({}), QString());
    EXPECT_EQ(HelperSetupView::tunnelsStayUpText({QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("Die Tunnel „a“ und „b“ waren verbunden und bleiben es. Ein- und ausschalten lassen sie "
                             "sich erst wieder, wenn der Helfer läuft."));
    EXPECT_EQ(HelperSetupView::tunnelsStayUpText({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("Die Tunnel „a“, „b“ und „c“ waren verbunden und bleiben es. Ein- und ausschalten lassen "
                             "sie sich erst wieder, wenn der Helfer läuft."));
}

TEST_F(MenuWidgets, NeverInstalledHelperGetsTheFirstTimeScreen)
{
    start(false);
    open();
    ASSERT_TRUE(panel->helperSetupView());
    // No tunnel was up, so there is nothing to name.
    EXPECT_EQ(panel->helperSetupView()->shownTunnelsStayUp(), QString());
    EXPECT_EQ(panel->helperSetupView()->shownTitle(), QStringLiteral("PellVesk einrichten"));
    EXPECT_TRUE(panel->helperSetupView()->shownExplanation().startsWith(
        QStringLiteral("PellVesk braucht die WireGuard-Werkzeuge und einen kleinen Helfer")));
}

TEST_F(MenuWidgets, HelperThatAcceptsNobodyGetsTheStoppedScreenOnceTheLookHasEnded)
{
    TunnelManager::Options o = options();
    // The manager is pointed at a StuckListener's socket, which must be full before the manager is
    // built.
    o.helperSocketPath = xdg.root() + QStringLiteral("/stuck.sock");
    StuckListener stuck(o.helperSocketPath);
    ASSERT_TRUE(stuck.full());
    // Built directly rather than through start(), so the panel opens while the helper check is
    // still running.
    manager = std::make_unique<TunnelManager>(std::move(o));
    // The panel paints while the manager still waits for the socket.
    open();
    ASSERT_FALSE(manager->helperChecked());
    ASSERT_TRUE(panel->helperSetupView());
    EXPECT_EQ(panel->helperSetupView()->shownTitle(), QStringLiteral("PellVesk einrichten"));

    // Up to five seconds for the check to end; the stopped-helper texts then replace the
    // first-time ones.
    ASSERT_TRUE(waitUntil([&] { return manager->helperChecked(); }, 5000));
    ASSERT_TRUE(panel->helperSetupView());
    EXPECT_EQ(panel->helperSetupView()->shownTitle(), QStringLiteral("Der Helfer läuft nicht mehr"));
    EXPECT_EQ(panel->helperSetupView()->shownExplanation(), HelperSetupView::explanationText(true));
}

TEST_F(MenuWidgets, HelperSetupScreenQuitsWithoutAnyRequest)
{
    start(false);
    HelperSetupView setup(manager.get());
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    // The helper screen on its own is 380 wide.
    EXPECT_EQ(setup.width(), 380);
    QSignalSpy quit(&setup, &HelperSetupView::terminateRequested);
    QSignalSpy assistant(&setup, &HelperSetupView::setupAssistantRequested);
    EXPECT_EQ(setup.setupButton()->text(), QStringLiteral("Einrichtungsassistent öffnen"));
    QTest::mouseClick(setup.setupButton(), Qt::LeftButton);
    EXPECT_EQ(assistant.count(), 1);
    QTest::mouseClick(setup.quitButton(), Qt::LeftButton);
    EXPECT_EQ(quit.count(), 1);
    settle();
    // The helper's log stays empty: neither button sent a request.
    EXPECT_TRUE(helper.log().isEmpty());
}

TEST_F(MenuWidgets, AHelperOfAnotherAccountShowsTheHelperScreenThatSaysSo)
{
    startWithHelperOfAnotherAccount();
    // A panel of its own over the manager that found another account's helper.
    panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::window);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    HelperSetupView* setup = panel->helperSetupView();
    ASSERT_TRUE(setup);
    EXPECT_EQ(panel->contentView(), nullptr);
    EXPECT_EQ(setup->explanationLabel()->text(),
              QStringLiteral("Der Helfer ist für ein anderes Benutzerkonto eingerichtet. Der Einrichtungsassistent "
                             "richtet ihn auch für dieses Konto ein – das andere Konto behält ihn."));
    EXPECT_EQ(setup->setupButton()->text(), QStringLiteral("Einrichtungsassistent öffnen"));
    // A helper set up for another account is not reported as an error.
    EXPECT_FALSE(manager->errorMessage().has_value());

    // A helper that is simply not there keeps the first-time text.
    EXPECT_EQ(HelperSetupView::explanationText(false),
              QStringLiteral("PellVesk braucht die WireGuard-Werkzeuge und einen kleinen Helfer für die "
                             "Netzwerkrechte. Der Einrichtungsassistent installiert beides – ohne Terminal."));
}

TEST_F(MenuWidgets, ALongNameIsCutToOneLineAndTheSwitchStays)
{
    const QString name = QStringLiteral("a-tunnel-name-far-too-long-for-the-row-of-the-menu-window");
    addConfig(name);
    start();
    open();
    TunnelRow* row = rowWidget(name);
    ASSERT_TRUE(row);
    ToneLabel* label = row->nameLabel();
    // Narrower than the name's full advance, yet under two line heights: the name is cut, not
    // wrapped.
    EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(name));
    EXPECT_LT(label->height(), 2 * label->fontMetrics().height());
    // The switch's bottom-right corner, mapped into the row, still lies inside the row.
    EXPECT_TRUE(row->rect().contains(row->toggleSwitch()->mapTo(row, row->toggleSwitch()->rect().bottomRight())));
    // The panel keeps its 420 width whatever the name's length.
    EXPECT_EQ(view->width(), 420);
}

// The traffic line keeps to one line in the 420-wide panel; counts too long
// for the row give way in the middle, so both ends stay readable.
// The traffic line never loses a word: where one line of the row does not
// hold it (tens of GB each way), it goes on onto a second one.
TEST_F(MenuWidgets, TrafficLineWrapsRatherThanLosingAWord)
{
    addConfig(QStringLiteral("home"));
    addConfig(QStringLiteral("quiet"));
    addConfig(QStringLiteral("busy"));
    addConfig(QStringLiteral("wide"));
    start();
    helper.setStatistics(QStringLiteral("home"), now - 5, 7065, 7065);  // 6.9 KB each way
    helper.setStatistics(QStringLiteral("quiet"), now - 5, 0, 0);
    helper.setStatistics(QStringLiteral("busy"), now - 5, 388'486'440'140LL, 142'056'484'044LL);  // 361.8 GB, 132.3 GB
    // qint64 maximum each way gives the longest line an up row can show; its height is the
    // reference below.
    helper.setStatistics(QStringLiteral("wide"), now - 5, std::numeric_limits<qint64>::max(),
                         std::numeric_limits<qint64>::max());
    for (const char* id : {"home", "quiet", "busy", "wide"})
        bringUp(QString::fromLatin1(id));
    open();
    panel->grab().save(testOutputPath(QStringLiteral("traffic-line.png")));
    EXPECT_EQ(view->width(), 420);

    for (const QString& id :
         {QStringLiteral("home"), QStringLiteral("quiet"), QStringLiteral("busy"), QStringLiteral("wide")}) {
        SCOPED_TRACE(id.toStdString());
        TunnelRow* row = rowWidget(id);
        ASSERT_TRUE(row);
        ToneLabel* label = row->statusLabel();
        ASSERT_TRUE(label->isVisible());
        // The whole text, a count never parted from its unit.
        EXPECT_EQ(label->text().replace(QChar(0xA0), QLatin1Char(' ')), TunnelRow::statusText(row->tunnel()));
        EXPECT_FALSE(label->text().contains(QStringLiteral("…")));
        EXPECT_TRUE(label->wordWrap());
        // As tall as its lines need at its width, with one pixel of slack.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_LE(label->height(), label->heightForWidth(label->width()) + 1);
        // Splits only at plain spaces, so a count joined to its unit by a non-breaking space
        // counts as one word. Each word must fit the label's width, so wrapping never has to part
        // a count from its unit.
        for (const QString& word : label->text().split(QLatin1Char(' ')))
            EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->contentsRect().width())
                << word.toStdString();
        // Nothing of the line reaches under the switch.
        const int labelRight = label->mapTo(row, label->rect().topRight()).x();
        EXPECT_LT(labelRight, row->toggleSwitch()->mapTo(row, QPoint(0, 0)).x());
    }
    // A busy line takes two lines; a short one keeps the room of the longest
    // an up row can show, so no row grows as its counts do.
    ToneLabel* quiet = rowWidget(QStringLiteral("quiet"))->statusLabel();
    ToneLabel* busy = rowWidget(QStringLiteral("busy"))->statusLabel();
    ToneLabel* wide = rowWidget(QStringLiteral("wide"))->statusLabel();
    EXPECT_TRUE(busy->text().contains(QStringLiteral("361.8\u00A0GB empfangen")));
    EXPECT_GE(busy->height(), 2 * busy->fontMetrics().height());
    // Every up row has the same height, so the quiet row already holds room for two lines.
    EXPECT_EQ(quiet->height(), wide->height());
    EXPECT_EQ(busy->height(), wide->height());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Parented to the watched widget, so it is deleted with it; the raw new calls in the test need
    // no delete.
    explicit PaintCounter(QWidget* watched)
        : QObject(watched)
    {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returns false, so every event, paint included, still reaches the widget.
        return false;
    }
};

// A poll that changes one tunnel's counters redraws that row's line with its
// new figures, and nothing of the rows whose shown values stayed; a count
// that needs a second line finds the room kept for it.
TEST_F(MenuWidgets, APollRedrawsTheRowWhoseFiguresChangedAndNoOther)
{
    addConfig(QStringLiteral("work"));
    addConfig(QStringLiteral("home"));
    start();
    helper.setStatistics(QStringLiteral("work"), now - 5, 1536, 0);
    helper.setStatistics(QStringLiteral("home"), now - 5, 2048, 0);
    bringUp(QStringLiteral("work"));
    bringUp(QStringLiteral("home"));
    open();
    TunnelRow* work = rowWidget(QStringLiteral("work"));
    TunnelRow* home = rowWidget(QStringLiteral("home"));
    ASSERT_TRUE(work && home);
    // Lets painting finish before the counters go in, so only paints after the poll are counted.
    settle(100);

    QList<PaintCounter*> still;
    // Everything that must not repaint: the whole home row, its labels and dot, and work's name.
    for (QWidget* w :
         std::initializer_list<QWidget*>{home, home->statusLabel(), home->nameLabel(), home->dot(), work->nameLabel()})
        still.append(new PaintCounter(w));
    auto* workStatus = new PaintCounter(work->statusLabel());
    const int workHeight = work->height();

    // Work (the lower row) gets bigger counts; home's grow by bytes that its
    // rounded figure does not show.
    helper.setStatistics(QStringLiteral("work"), now - 5, 3 * 1024 * 1024, 0);
    // 2049 bytes still rounds to 2.0 KB, so home's shown text does not change.
    helper.setStatistics(QStringLiteral("home"), now - 5, 2049, 0);
    const auto shown = [](TunnelRow* row) { return row->statusLabel()->text().replace(QChar(0xA0), QLatin1Char(' ')); };
    // Waits up to one refresh interval plus three seconds for each poll.
    const int pollWait = TunnelManager::refreshIntervalMs + 3000;
    ASSERT_TRUE(waitUntil([&] { return shown(work) == QStringLiteral("Verbunden — 3.0 MB empfangen, 0 B gesendet"); },
                          pollWait));
    ASSERT_TRUE(waitUntil([&] { return home->tunnel().rxBytes == 2049; }, pollWait));
    settle(200);
    EXPECT_GE(workStatus->count, 1) << "the changed line is drawn anew";
    for (const PaintCounter* counter : still)
        EXPECT_EQ(counter->count, 0) << counter->parent()->metaObject()->className() << " "
                                     << counter->parent()->objectName().toStdString();
    EXPECT_EQ(shown(home), QStringLiteral("Verbunden — 2.0 KB empfangen, 0 B gesendet"));
    // The 3.0 MB line fits on one line, and the row keeps its height.
    EXPECT_EQ(work->height(), workHeight);

    // Counts that need a second line take the room the row kept for them:
    // the row stays as tall as it was, the label as tall as its lines.
    helper.setStatistics(QStringLiteral("work"), now - 5, 388'486'440'140LL, 142'056'484'044LL);
    ASSERT_TRUE(waitUntil(
        [&] { return shown(work) == QStringLiteral("Verbunden — 361.8 GB empfangen, 132.3 GB gesendet"); }, pollWait));
    settle(200);
    ToneLabel* line = work->statusLabel();
    EXPECT_EQ(work->height(), workHeight);
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    // The label really spans two lines inside the unchanged row.
    EXPECT_GE(line->height(), 2 * line->fontMetrics().height());
}

// The import from the popup: its file dialog takes the focus, which closes the
// popup; once the dialog is closed the popup is back, showing the result.
TEST_F(MenuWidgets, PopupComesBackAfterTheImportDialogWithTheResult)
{
    QTemporaryDir sources;
    const QString good = sources.filePath(QStringLiteral("office.conf"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A configuration with an interface and a peer section, expected to import as "office".
        file.write(
            "[Interface]\nPrivateKey = aGJfhE3lo00imHBctHPqsaE3PGXxURwqNBCbAnX0Bdj=\nAddress = 10.8.0.2/32\n\n"
            "[Peer]\nPublicKey = aGVsbG8gd29ybGQgcGVlciBrZXkgMDEyMzQ1Njc4OTA=\nAllowedIPs = 10.8.0.0/24\n");
    }
    // An empty file named with a space and "!"; the test expects the import to refuse it and to
    // name it in the banner.
    const QString refused = sources.filePath(QStringLiteral("bad name!.conf"));
    {
        QFile file(refused);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    start();
    bool hiddenWhileChoosing = false;
    // The chooser returns whatever answer holds when it is called, so the second import reuses the
    // same chooser with a new answer.
    QStringList answer{good};
    // A real modal dialog in the file dialog's place: it takes the focus as
    // the desktop's would, and is closed by "the user" a little later.
    manager->setConfigFileChooser([&]() -> QStringList {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("WireGuard-Konfiguration importieren"));
        dialog.resize(300, 200);
        // After 300 ms, while the dialog's own event loop runs, records whether the popup has
        // hidden, then accepts the dialog.
        QTimer::singleShot(300, &dialog, [&] {
            hiddenWhileChoosing = !panel->isVisible();
            dialog.accept();
        });
        dialog.exec();
        return answer;
    });
    panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::popup);
    // The icon rectangle the popup is placed against; its position after the dialog must equal the
    // first one.
    const QRect icon(600, 0, 22, 22);
    panel->popUp(icon);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    view = panel->contentView();
    const QPoint placed = panel->pos();

    QTest::mouseClick(view->footer()->importButton(), Qt::LeftButton);
    // The chooser runs inside the click, so the flag is already set when the click returns.
    EXPECT_TRUE(hiddenWhileChoosing) << "the dialog took the focus, and the popup gave way";
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 2000));
    EXPECT_EQ(panel->pos(), placed) << "back at its icon";
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("office")) != nullptr; }));
    settle(100);
    // Still visible after settling, so it did not close again once the focus came back.
    EXPECT_TRUE(panel->isVisible()) << "and it stays";

    // A refusal comes back the same way, in the banner.
    answer = QStringList{refused};
    QTest::mouseClick(view->footer()->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 2000));
    EXPECT_TRUE(view->errorBanner()->isVisible());
    // The banner's message names the refused file, as it was named on disk.
    EXPECT_TRUE(view->errorBanner()->message().contains(QStringLiteral("bad name!.conf")))
        << view->errorBanner()->message().toStdString();
}

// A label shows every "&" of its title and grabs no Alt shortcut for it.
TEST(ButtonLabels, ShowEveryAmpersandAndHaveNoMnemonic)
{
    // Sizes a widget to its hint and grabs it, so each button is compared at its natural size.
    auto image = [](QWidget& w) {
        w.resize(w.sizeHint());
        return w.grab().toImage();
    };
    PlainButton plain(QStringLiteral("R&D")), plainWithout(QStringLiteral("RD"));
    ProminentButton prominent(QStringLiteral("R&D")), prominentWithout(QStringLiteral("RD"));
    ActionButton action(QStringLiteral("R&D"), ActionButton::Kind::Prominent);
    ActionButton actionWithout(QStringLiteral("RD"), ActionButton::Kind::Prominent);
    ActionButton standard(QStringLiteral("R&D"), ActionButton::Kind::Standard);
    // No button kind takes a mnemonic from a title with "&".
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{&plain, &prominent, &action, &standard})
        EXPECT_TRUE(QKeySequence::mnemonic(b->text()).isEmpty()) << b->text().toStdString();
    // Each title with "&" is wider than the same title without it and draws differently, so the
    // ampersand is painted; the Standard-kind button is checked only for the mnemonic.
    EXPECT_GT(plain.sizeHint().width(), plainWithout.sizeHint().width());
    EXPECT_NE(image(plain), image(plainWithout));
    EXPECT_GT(prominent.sizeHint().width(), prominentWithout.sizeHint().width());
    EXPECT_NE(image(prominent), image(prominentWithout));
    EXPECT_GT(action.sizeHint().width(), actionWithout.sizeHint().width());
    EXPECT_NE(image(action), image(actionWithout));
}
