/*
 * Tests the helper installation page. PendingInstall gives the TunnelManager an installer
 * coroutine that waits on a QPromise until the test calls answer, so a test can look at the page
 * while an installation is still running. HelperPage builds the fake machine, model, manager
 * fixture and page in that order, then sizes and shows the page. The rules test checks the pure
 * section choice and the tools-note texts. The view tests drive install clicks, a helper that dies
 * or comes back, refused prompts and a helper set up for another account, and use qWaitFor
 * wherever the manager answers asynchronously.
 */
#include "Check.h"
#include "ErrorNote.h"
#include "HelperStep.h"
#include "Row.h"
#include "ActionButton.h"
#include "SetupUITestSupport.h"
#include "TunnelManagerTestAccess.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Section = HelperStep::Section;

// An installer the test answers when it likes.
struct PendingInstall {
    // One promise per PendingInstall. Every installer call starts it again and awaits its future,
    // and answer fills it once with the result.
    QPromise<HelperInstaller::Result> promise;
    // Counts how often the manager invoked the installer, so a test can show that a second request
    // started nothing.
    int calls = 0;

    TunnelManager::Installer installer()
    {
        // The coroutine captures this, so the PendingInstall must outlive the manager's use of the
        // installer. In the tests it is declared before the HelperPage, so it is destroyed after
        // it.
        return [this]() -> QCoro::Task<HelperInstaller::Result> {
            ++calls;
            promise.start();
            QFuture<HelperInstaller::Result> future = promise.future();
            // The coroutine stays suspended until answer adds a result and finishes the promise.
            // future.result() then hands back that value.
            co_await future;
            co_return future.result();
        };
    }
    // The message defaults to none. This lets a test report success, or a failure with or without
    // text.
    void answer(bool success, std::optional<QString> message = std::nullopt)
    {
        promise.addResult(HelperInstaller::Result{success, std::move(message)});
        promise.finish();
    }
};

struct HelperPage {
    // Members are initialised in declaration order. The machine exists before the model reads its
    // environment, and the manager exists before the page takes it. Destruction runs in reverse,
    // so the page goes first.
    FakeMachine machine;
    SetupModel model;
    ManagerFixture fixture;
    HelperStep page;

    HelperPage(FakeMachine m, TunnelManager::Installer installer, bool helperInstalled = false,
               bool helperRefuses = false)
        : machine(std::move(m))
        , model(machine.environment())
        , fixture(helperInstalled, std::move(installer), helperRefuses)
        , page(&model, fixture.manager.get())
    {
        page.resize(560, 500);
        page.show();
    }
    // isVisibleTo asks whether the widget would be visible when the page is. Only the page's own
    // show and hide choices count, not the screen.
    bool shown(QWidget* w) { return w->isVisibleTo(&page); }
};

}  // namespace

TEST(HelperStepRules, SectionAndNote)
{
    // The first flag decides on its own: when it is true the section is running, whatever the
    // second says. Only when it is false does the second flag choose installing over the install
    // button.
    EXPECT_EQ(HelperStep::section(true, false), Section::running);
    EXPECT_EQ(HelperStep::section(true, true), Section::running);
    EXPECT_EQ(HelperStep::section(false, true), Section::installing);
    EXPECT_EQ(HelperStep::section(false, false), Section::installButton);

    // All tools are set except wireguard-go. The three checks that follow show the note for
    // wireguard-go missing, hide it when everything is there, and show it again when only the
    // firewall tool is missing.
    DependencyStatus s;
    s.bashInstalled = true;
    s.ipInstalled = true;
    s.wgQuickInstalled = true;
    s.wireguardGoInstalled = false;
    s.firewallToolInstalled = true;
    s.resolvconfInstalled = true;
    EXPECT_TRUE(HelperStep::showsToolsNote(s));
    s.wireguardGoInstalled = true;
    EXPECT_FALSE(HelperStep::showsToolsNote(s));
    s.firewallToolInstalled = false;
    EXPECT_TRUE(HelperStep::showsToolsNote(s));
    // With only the firewall tool missing, the note uses the full-route text unchanged.
    EXPECT_EQ(HelperStep::toolsNoteText(s), HelperStep::fullRouteNoteText());
    // The note names what is missing: resolvconf alone, or both.
    s.resolvconfInstalled = false;
    EXPECT_EQ(
        HelperStep::toolsNoteText(s),
        QStringLiteral("nftables oder iptables und resolvconf fehlen noch. Tunnel lassen sich schon einschalten – "
                       "nur die, die allen Verkehr umleiten (0.0.0.0/0 oder ::/0), und die mit einem DNS-Eintrag "
                       "erst nach Schritt 1."));
    s.firewallToolInstalled = true;
    EXPECT_TRUE(HelperStep::showsToolsNote(s));
    EXPECT_EQ(HelperStep::toolsNoteText(s),
              QStringLiteral("resolvconf fehlt noch. Tunnel lassen sich schon einschalten – nur die mit einem "
                             "DNS-Eintrag erst nach Schritt 1."));
    s.resolvconfInstalled = true;
    // A missing wg-quick also shows the note. So the note is not limited to the tools its texts
    // name.
    s.wgQuickInstalled = false;
    EXPECT_TRUE(HelperStep::showsToolsNote(s));
}

TEST(HelperStepView, ToolsNoteDoesNotBlockTheButton)
{
    PendingInstall install;
    HelperPage p(FakeMachine::withTools(true, false), install.installer());
    // The tools note is visible, yet the install button stays shown and enabled beside it.
    EXPECT_TRUE(p.shown(p.page.toolsNote()));
    EXPECT_TRUE(p.shown(p.page.installButton()));
    EXPECT_TRUE(p.page.installButton()->isEnabled());
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Noch nicht eingerichtet"));
    // The row's trailing widget is expected to be a Check. qobject_cast returns null for any other
    // type.
    EXPECT_FALSE(qobject_cast<Check*>(p.page.helperRow()->trailing())->isOk());
    EXPECT_FALSE(p.shown(p.page.errorNote()));
}

TEST(HelperStepView, InstalledHelperShowsTheGreenLine)
{
    HelperPage p(FakeMachine::withTools(true, true), {}, true);
    EXPECT_EQ(p.page.shownSection(), Section::running);
    EXPECT_TRUE(p.shown(p.page.runningLabel()));
    EXPECT_FALSE(p.shown(p.page.installButton()));
    EXPECT_FALSE(p.shown(p.page.toolsNote()));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Eingerichtet und bereit"));
    EXPECT_TRUE(qobject_cast<Check*>(p.page.helperRow()->trailing())->isOk());
}

TEST(HelperStepView, HelperThatDiesWhileThePageIsOpenIsOfferedAgain)
{
    HelperPage p(FakeMachine::withTools(true, true), {}, true);
    ASSERT_EQ(p.page.shownSection(), Section::running);
    p.fixture.helper.reset();  // the node stays, nobody listens
    // Forces a status query through the test access, instead of waiting for the manager to poll.
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*p.fixture.manager));
    // The start-up's own status may be the one whose look decides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.fixture.manager->helperInstalled(); }, 3000));
    EXPECT_EQ(p.page.shownSection(), Section::installButton);
    EXPECT_TRUE(p.shown(p.page.installButton()));
    EXPECT_FALSE(p.shown(p.page.runningLabel()));
    // Installed once and stopped: no first-time text, and the button says what it does.
    EXPECT_TRUE(p.fixture.manager->helperStopped());
    EXPECT_EQ(p.page.helperRow()->subtitle(),
              QStringLiteral("Eingerichtet, läuft aber nicht mehr – „Helfer wieder starten“ startet ihn neu"));
    EXPECT_EQ(p.page.installButton()->text(), QStringLiteral("Helfer wieder starten"));
    EXPECT_FALSE(qobject_cast<Check*>(p.page.helperRow()->trailing())->isOk());
}

// Started again from outside (systemctl start, another account's install)
// while the page says it stopped: the next poll's answer turns the page to
// the running helper, with no installation from here.
TEST(HelperStepView, HelperStartedAgainFromOutsideIsShownRunning)
{
    PendingInstall install;
    // The helper starts installed. The installer is passed only so the test can count calls to it
    // at the end.
    HelperPage p(FakeMachine::withTools(true, true), install.installer(), true);
    p.fixture.helper.reset();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*p.fixture.manager));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.fixture.manager->helperStopped(); }, 3000));
    ASSERT_EQ(p.page.helperRow()->subtitle(),
              QStringLiteral("Eingerichtet, läuft aber nicht mehr – „Helfer wieder starten“ startet ihn neu"));

    // A new helper replaces the node the dead one left.
    QFile::remove(p.fixture.socketPath());
    p.fixture.startHelper();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*p.fixture.manager));
    EXPECT_EQ(p.page.shownSection(), Section::running);
    EXPECT_TRUE(p.shown(p.page.runningLabel()));
    EXPECT_FALSE(p.shown(p.page.installButton()));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Eingerichtet und bereit"));
    EXPECT_TRUE(qobject_cast<Check*>(p.page.helperRow()->trailing())->isOk());
    // No installer call was made: the page went back to running on the status answer alone.
    EXPECT_EQ(install.calls, 0);
}

TEST(HelperStepView, NeverInstalledHelperGetsTheFirstTimeTexts)
{
    // The helper was never installed, so helperStopped stays false and the first-time texts apply.
    HelperPage p(FakeMachine::withTools(true, true), {}, false);
    EXPECT_FALSE(p.fixture.manager->helperStopped());
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Noch nicht eingerichtet"));
    EXPECT_EQ(p.page.installButton()->text(), QStringLiteral("Helfer einrichten"));
}

TEST(HelperStepView, RefusedPromptShowsTheManagersText)
{
    PendingInstall install;
    HelperPage p(FakeMachine::withTools(true, true), install.installer());
    // A stale manager error is set first. The check after the click shows that starting an
    // installation clears it.
    p.fixture.manager->setErrorMessage(QStringLiteral("alter Fehler aus dem Menü"));
    p.page.installButton()->click();

    EXPECT_TRUE(p.page.isInstalling());
    EXPECT_FALSE(p.fixture.manager->errorMessage().has_value());
    EXPECT_TRUE(p.shown(p.page.progressRow()));
    EXPECT_FALSE(p.shown(p.page.installButton()));
    // No second installation while one runs.
    p.page.installHelper();
    // The second installHelper call left the count at one.
    EXPECT_EQ(install.calls, 1);

    // A failure that carries text. The page shows exactly the installer's text, brings the button
    // back and keeps the not-installed subtitle.
    install.answer(false, QStringLiteral("Request dismissed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.page.isInstalling(); }, 2000));
    EXPECT_EQ(p.page.error(), QStringLiteral("Request dismissed"));
    EXPECT_TRUE(p.shown(p.page.errorNote()));
    EXPECT_EQ(p.page.errorNote()->message(), QStringLiteral("Request dismissed"));
    EXPECT_TRUE(p.shown(p.page.installButton()));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Noch nicht eingerichtet"));
}

TEST(HelperStepView, SocketThatNeverAppearsShowsThatText)
{
    PendingInstall install;
    HelperPage p(FakeMachine::withTools(true, true), install.installer());
    p.page.installButton()->click();
    // Success is reported, but no helper was started. After the wait the page shows its
    // installed-but-not-running text and the row stays not installed.
    install.answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.page.isInstalling(); }, 3000));
    EXPECT_EQ(p.page.error(), QStringLiteral("Helfer wurde installiert, läuft aber noch nicht."));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Noch nicht eingerichtet"));
}

TEST(HelperStepView, FailureWithoutAnyTextGetsTheFallback)
{
    // The manager always leaves a text after a failure; something else that
    // clears it meanwhile (the menu's banner) stands in for a failure without one.
    auto installer = []() -> QCoro::Task<HelperInstaller::Result> {
        co_return HelperInstaller::Result{false, std::nullopt};
    };
    HelperPage p(FakeMachine::withTools(true, true), installer);
    TunnelManager* manager = p.fixture.manager.get();
    // Any non-empty error the manager sets is wiped at once. The page finds no text and must fall
    // back to fallbackErrorText.
    QObject::connect(manager, &TunnelManager::errorMessageChanged, manager, [manager] {
        if (manager->errorMessage())
            manager->setErrorMessage(std::nullopt);
    });
    p.page.installButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.page.isInstalling(); }, 2000));
    EXPECT_EQ(p.page.error(), HelperStep::fallbackErrorText());
    EXPECT_EQ(p.page.errorNote()->message(), QStringLiteral("Der Helfer ließ sich nicht einrichten."));
}

TEST(HelperStepView, SuccessfulInstallationShowsTheRunningHelper)
{
    PendingInstall install;
    HelperPage p(FakeMachine::withTools(true, true), install.installer());
    p.page.installButton()->click();
    // The helper is started before the answer, so the manager finds it when it checks after the
    // successful install.
    p.fixture.startHelper();
    install.answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.page.isInstalling(); }, 3000));
    EXPECT_TRUE(p.fixture.manager->helperInstalled());
    EXPECT_FALSE(p.page.error().has_value());
    EXPECT_FALSE(p.shown(p.page.errorNote()));
    EXPECT_TRUE(p.shown(p.page.runningLabel()));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Eingerichtet und bereit"));
}

TEST(HelperStepView, AHelperOfAnotherAccountIsOfferedForThisOneAndSaysWhy)
{
    PendingInstall install;
    // The helper is installed but refuses this account. The page must read that from the start-up
    // status answer.
    HelperPage p(FakeMachine::withTools(true, true), install.installer(), true, true);
    // The start-up's status answer says "Not authorized".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.fixture.manager->helperInstalled(); }, 3000));
    EXPECT_EQ(p.page.shownSection(), Section::installButton);
    EXPECT_TRUE(p.shown(p.page.installButton()));
    EXPECT_FALSE(p.shown(p.page.runningLabel()));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Für ein anderes Benutzerkonto eingerichtet"));
    EXPECT_FALSE(qobject_cast<Check*>(p.page.helperRow()->trailing())->isOk());
    ASSERT_TRUE(p.shown(p.page.otherAccountNote()));
    EXPECT_EQ(p.page.otherAccountNote()->message(),
              QStringLiteral("Der Helfer ist für ein anderes Benutzerkonto eingerichtet. Richte ihn hier auch für "
                             "dieses Konto ein – das andere Konto behält ihn."));

    // The installation adds this account: the helper serves it.
    p.page.installButton()->click();
    *p.fixture.refuses = false;
    install.answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.page.isInstalling(); }, 3000));
    EXPECT_TRUE(p.fixture.manager->helperInstalled());
    EXPECT_TRUE(p.shown(p.page.runningLabel()));
    EXPECT_FALSE(p.shown(p.page.otherAccountNote()));
    EXPECT_FALSE(p.shown(p.page.errorNote()));
    EXPECT_EQ(p.page.helperRow()->subtitle(), QStringLiteral("Eingerichtet und bereit"));
}

TEST(HelperStepView, TheOtherAccountsNoteIsNotShownOtherwise)
{
    // One page without a helper and one with a running helper. Neither shows the other-account
    // note.
    HelperPage missing(FakeMachine::withTools(true, true), {});
    EXPECT_FALSE(missing.shown(missing.page.otherAccountNote()));
    HelperPage running(FakeMachine::withTools(true, true), {}, true);
    EXPECT_FALSE(running.shown(running.page.otherAccountNote()));
}
