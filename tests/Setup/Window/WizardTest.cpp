/*
 * Tests SetupWizard in three groups. Pure rule tables cover which step to open, what to do at
 * launch and what the footer shows. Widget tests run over a FakeMachine, a ManagerFixture and a
 * SetupModel, driven by next and back, key presses and clicks. The last group uses the static
 * SetupWizard::show, window and showIfNeeded, which work on SetupModel::shared() and
 * TunnelManager::shared(). setupDone reads the "setup.done" flag from Defaults::standard(), which
 * is how these tests see whether the assistant was finished or dismissed.
 */
#include "Defaults.h"
#include "DoneStep.h"
#include "NewTunnelForm.h"
#include "ActionButton.h"
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "WireGuardStep.h"
#include "ErrorNote.h"
#include "HelperStep.h"
#include "StepList.h"
#include "StepListRow.h"
#include "TunnelsStep.h"
#include "VeskFooter.h"
#include "WelcomeView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A variant of the status builder with the firewall tool and resolvconf always present, so only
// wg-quick, wireguard-go, the command-line tools and the package manager vary.
DependencyStatus status(bool wgQuick, bool wireguardGo, bool commandLineTools = true,
                        std::optional<QString> packageManager = QStringLiteral("/usr/bin/apt-get"))
{
    DependencyStatus s;
    s.bashInstalled = true;
    s.ipInstalled = true;
    s.wgQuickInstalled = wgQuick;
    s.wireguardGoInstalled = wireguardGo;
    s.firewallToolInstalled = true;
    s.resolvconfInstalled = true;
    s.commandLineToolsInstalled = commandLineTools;
    s.homebrewPath = packageManager;
    return s;
}

// A missing key counts as not done, through value_or(false).
bool setupDone()
{
    return Defaults::standard().boolValue(QStringLiteral("setup.done")).value_or(false);
}

// A wizard of its own over a fake machine and a manager below a temporary home.
struct WizardFixture {
    // Members are built in declaration order: machine, manager fixture, model from the machine's
    // environment, then the wizard over the model and manager. Each one needs those above it.
    FakeMachine machine = FakeMachine::withTools(true, true);
    ManagerFixture managerFixture{false};
    SetupModel model{machine.environment()};
    SetupWizard wizard{&model, managerFixture.manager.get()};

    WizardFixture()
    {
        // Qualified with QWidget:: because SetupWizard declares its own static show, which hides
        // the inherited show() by name.
        wizard.resize(SetupWizard::windowWidth, SetupWizard::windowHeight);
        wizard.QWidget::show();
    }
    // Sends Return to the given widget, or to the wizard itself when none is given.
    void pressReturn(QWidget* target = nullptr) { QTest::keyClick(target ? target : &wizard, Qt::Key_Return); }
};

}  // namespace

TEST(SetupWizardRules, StepRuleTable)
{
    using Helper = SetupProgress::Helper;
    struct Case {
        std::optional<SetupStep> step;
        bool onboarding;
        DependencyStatus status;
        Helper helper;
        SetupStep expected;
    };
    // Both WireGuard tools are present but the firewall tool is not.
    const DependencyStatus noFirewall = [] {
        DependencyStatus s = status(true, true);
        s.firewallToolInstalled = false;
        return s;
    }();
    // The table gives chooseStep's order: onboarding forces the welcome page, then a requested
    // step wins, then a stopped or other-account helper sends to the helper, then incomplete tools
    // send to the WireGuard page, then a missing helper, and finally tunnels.
    const Case cases[] = {
        // Onboarding always starts at the welcome page, whatever was asked for.
        {std::nullopt, true, status(false, false), Helper::missing, SetupStep::welcome},
        {SetupStep::tunnels, true, status(true, true), Helper::installed, SetupStep::welcome},
        // A given step wins over the machine's state.
        {SetupStep::tunnels, false, status(false, false), Helper::missing, SetupStep::tunnels},
        {SetupStep::done, false, status(true, true), Helper::installed, SetupStep::done},
        // Otherwise the tools and the helper decide.
        {std::nullopt, false, status(true, true), Helper::installed, SetupStep::tunnels},
        {std::nullopt, false, status(true, true), Helper::missing, SetupStep::helper},
        {std::nullopt, false, status(true, false), Helper::installed, SetupStep::wireguard},
        {std::nullopt, false, status(false, true), Helper::missing, SetupStep::wireguard},
        {std::nullopt, false, status(false, false), Helper::installed, SetupStep::wireguard},
        // Without a firewall tool the tools are not all there.
        {std::nullopt, false, noFirewall, Helper::installed, SetupStep::wireguard},
        {std::nullopt, false, noFirewall, Helper::missing, SetupStep::wireguard},
        // A helper that was set up and no longer works for this account is
        // what to mend first, whatever the tools.
        {std::nullopt, false, noFirewall, Helper::stopped, SetupStep::helper},
        {std::nullopt, false, status(false, false), Helper::stopped, SetupStep::helper},
        {std::nullopt, false, noFirewall, Helper::otherAccount, SetupStep::helper},
        // The developer tools and the package manager play no part.
        {std::nullopt, false, status(true, true, false, std::nullopt), Helper::missing, SetupStep::helper},
    };
    for (const Case& c : cases) {
        SetupProgress progress;
        // toolsOf reduces the status to the tools state; the helper state is set directly, with no
        // real helper involved.
        progress.tools = SetupProgress::toolsOf(c.status);
        progress.helper = c.helper;
        // A missing requested step is printed as -1 in the failure message.
        EXPECT_EQ(SetupWizard::chooseStep(c.step, c.onboarding, progress), c.expected)
            << "step " << (c.step ? rawValue(*c.step) : -1) << " onboarding " << c.onboarding << " wg-quick "
            << c.status.wgQuickInstalled << " wireguard-go " << c.status.wireguardGoInstalled << " helper "
            << int(c.helper);
    }
}

TEST(SetupWizardRules, LaunchRuleTable)
{
    using A = SetupWizard::LaunchAction;
    struct Case {
        bool done, helper, tunnels;
        A expected;
    };
    // Done with a helper does nothing, and done without one opens normally. Not done with both a
    // helper and tunnels only marks done; every other case opens the onboarding.
    const Case cases[] = {
        {true, true, true, A::nothing},
        {true, true, false, A::nothing},
        {true, false, true, A::open},
        {true, false, false, A::open},
        {false, true, true, A::markDone},
        {false, true, false, A::openOnboarding},
        {false, false, true, A::openOnboarding},
        {false, false, false, A::openOnboarding},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetupWizard::launchAction(c.done, c.helper, c.tunnels), c.expected)
            << "done " << c.done << " helper " << c.helper << " tunnels " << c.tunnels;
    }
}

TEST(SetupWizardRules, FooterTable)
{
    struct Case {
        SetupStep step;
        bool onboarding;
        bool frame, cancel, back;
        const char* next;
    };
    // Welcome has no frame; the cancel link shows only during onboarding and never on done. Back
    // is hidden on welcome and wireguard, and only done says "Fertig".
    const Case cases[] = {
        {SetupStep::welcome, true, false, true, false, "Weiter"},
        {SetupStep::wireguard, true, true, true, false, "Weiter"},
        {SetupStep::wireguard, false, true, false, false, "Weiter"},
        {SetupStep::helper, true, true, true, true, "Weiter"},
        {SetupStep::tunnels, false, true, false, true, "Weiter"},
        {SetupStep::done, true, true, false, true, "Fertig"},
        {SetupStep::done, false, true, false, true, "Fertig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.step));
        EXPECT_EQ(SetupWizard::showsFrame(c.step), c.frame);
        EXPECT_EQ(SetupWizard::showsCancelLink(c.onboarding, c.step), c.cancel);
        EXPECT_EQ(SetupWizard::showsBack(c.step), c.back);
        EXPECT_EQ(SetupWizard::nextTitle(c.step), QString::fromLatin1(c.next));
    }
}

TEST(SetupWizardNavigation, BackAndNextStopAtBothEnds)
{
    WizardFixture f;
    struct Case {
        SetupStep from;
        SetupStep afterBack;
        SetupStep afterNext;
    };
    const Case cases[] = {
        {SetupStep::welcome, SetupStep::welcome, SetupStep::wireguard},
        {SetupStep::wireguard, SetupStep::welcome, SetupStep::helper},
        {SetupStep::helper, SetupStep::wireguard, SetupStep::tunnels},
        {SetupStep::tunnels, SetupStep::helper, SetupStep::done},
        {SetupStep::done, SetupStep::tunnels, SetupStep::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.from));
        // Each case is set directly from the step, so back and next are tested from that step
        // alone rather than one after another.
        f.model.setStep(c.from);
        f.wizard.back();
        EXPECT_EQ(f.model.step(), c.afterBack);
        f.model.setStep(c.from);
        f.wizard.next();
        EXPECT_EQ(f.model.step(), c.afterNext);
    }
    // Only "Fertig" on the last page ends the assistant.
    EXPECT_TRUE(setupDone());
}

TEST(SetupWizardNavigation, NextOnlyMarksDoneOnTheLastPage)
{
    WizardFixture f;
    // next from each step before the last moves on without setting the done flag.
    for (SetupStep s : {SetupStep::welcome, SetupStep::wireguard, SetupStep::helper, SetupStep::tunnels}) {
        f.model.setStep(s);
        f.wizard.next();
    }
    EXPECT_FALSE(setupDone());
    EXPECT_EQ(f.model.step(), SetupStep::done);
    // Only next on done sets the flag, and the step stays done.
    f.wizard.next();
    EXPECT_TRUE(setupDone());
    EXPECT_EQ(f.model.step(), SetupStep::done);
}

TEST(SetupWizardView, WelcomePageFillsTheWindowAlone)
{
    WizardFixture f;
    f.model.setOnboarding(true);
    f.model.setStep(SetupStep::welcome);
    // welcomeView() is null on other steps, so it is checked before use.
    ASSERT_NE(f.wizard.welcomeView(), nullptr);
    EXPECT_TRUE(f.wizard.welcomeView()->isVisible());
    EXPECT_FALSE(f.wizard.stepList()->isVisible());
    EXPECT_FALSE(f.wizard.nextButton()->isVisible());
    // The welcome page's start button is the wizard's default button, which Return triggers.
    EXPECT_EQ(f.wizard.defaultButton(), f.wizard.welcomeView()->startButton());
    // The footer's hairline and caption span the page, not a centred strip of their own width.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(f.wizard.welcomeView()->width(), SetupWizard::windowWidth);
    // The footer must sit at the bottom edge and span the full window width.
    EXPECT_EQ(f.wizard.welcomeView()->footer()->geometry(),
              QRect(0, f.wizard.welcomeView()->height() - f.wizard.welcomeView()->footer()->height(),
                    SetupWizard::windowWidth, f.wizard.welcomeView()->footer()->height()));

    // Return starts the assistant, also while the other button has the focus.
    f.wizard.welcomeView()->skipButton()->setFocus();
    // Return goes to the focused skip button, yet the default start button still acts, moving to
    // the WireGuard step without marking done.
    f.pressReturn(f.wizard.welcomeView()->skipButton());
    EXPECT_EQ(f.model.step(), SetupStep::wireguard);
    EXPECT_FALSE(setupDone());

    // The first working page: step list, cancel link, no "Zurück", "Weiter".
    EXPECT_TRUE(f.wizard.stepList()->isVisible());
    EXPECT_TRUE(f.wizard.cancelLink()->isVisible());
    EXPECT_FALSE(f.wizard.backButton()->isVisible());
    EXPECT_TRUE(f.wizard.nextButton()->isVisible());
    EXPECT_EQ(f.wizard.nextButton()->text(), QStringLiteral("Weiter"));
}

// The frame is made only when a step shows it: a wizard made at any step,
// during the onboarding or not, shows that step's page and a footer and step
// list brought up to date, and one made at the welcome page gets them right
// once it moves on.
TEST(SetupWizardView, OpenedAtAnyStepShowsThatPage)
{
    // Machine and manager are shared by all passes; each pass builds its own model and wizard.
    FakeMachine machine = FakeMachine::withTools(true, true);
    ManagerFixture managerFixture{false};
    // Maps a step to its expected page type; the welcome step has no page, so page() must be null.
    const auto pageIs = [](QWidget* page, SetupStep s) {
        switch (s) {
        case SetupStep::welcome:
            return page == nullptr;
        case SetupStep::wireguard:
            return qobject_cast<WireGuardStep*>(page) != nullptr;
        case SetupStep::helper:
            return qobject_cast<HelperStep*>(page) != nullptr;
        case SetupStep::tunnels:
            return qobject_cast<TunnelsStep*>(page) != nullptr;
        case SetupStep::done:
            return qobject_cast<DoneStep*>(page) != nullptr;
        }
        // Reached only for a value outside the listed steps.
        return false;
    };
    // Checks the frame against the same static rules the footer table tests, with the next button
    // as the default.
    const auto checkFrame = [](SetupWizard& wizard, SetupModel& model, SetupStep s) {
        EXPECT_TRUE(wizard.stepList()->isVisible());
        EXPECT_EQ(wizard.stepList()->step(), s);
        EXPECT_EQ(wizard.cancelLink()->isVisible(), SetupWizard::showsCancelLink(model.onboarding(), s));
        EXPECT_EQ(wizard.backButton()->isVisible(), SetupWizard::showsBack(s));
        EXPECT_EQ(wizard.nextButton()->text(), SetupWizard::nextTitle(s));
        EXPECT_EQ(wizard.defaultButton(), wizard.nextButton());
    };
    for (bool onboarding : {false, true}) {
        for (SetupStep s :
             {SetupStep::welcome, SetupStep::wireguard, SetupStep::helper, SetupStep::tunnels, SetupStep::done}) {
            SCOPED_TRACE(QStringLiteral("onboarding %1 step %2").arg(onboarding).arg(rawValue(s)).toStdString());
            SetupModel model{machine.environment()};
            model.setOnboarding(onboarding);
            // The step is set before the wizard is made, so the wizard is built at that step.
            model.setStep(s);
            SetupWizard wizard{&model, managerFixture.manager.get()};
            wizard.resize(SetupWizard::windowWidth, SetupWizard::windowHeight);
            wizard.QWidget::show();
            EXPECT_TRUE(pageIs(wizard.page(), s));
            if (s == SetupStep::welcome) {
                ASSERT_NE(wizard.welcomeView(), nullptr);
                EXPECT_TRUE(wizard.welcomeView()->isVisible());
                // At welcome no StepList child exists yet; the frame is made only when a step
                // needs it.
                EXPECT_EQ(wizard.findChild<StepList*>(), nullptr) << "the frame waits until a step shows it";
                EXPECT_EQ(wizard.defaultButton(), wizard.welcomeView()->startButton());
                // start leaves the welcome page for the WireGuard step and must bring up an
                // up-to-date frame.
                wizard.start();
                EXPECT_FALSE(wizard.welcomeView()->isVisible());
                EXPECT_TRUE(pageIs(wizard.page(), SetupStep::wireguard));
                checkFrame(wizard, model, SetupStep::wireguard);
            } else {
                EXPECT_EQ(wizard.welcomeView(), nullptr);
                checkFrame(wizard, model, s);
            }
        }
    }
}

TEST(SetupWizardView, FooterFollowsTheStepAndOnboarding)
{
    // One wizard is reused for both onboarding values, so the footer must follow changes made
    // while it is open.
    WizardFixture f;
    for (bool onboarding : {false, true}) {
        f.model.setOnboarding(onboarding);
        for (SetupStep s : {SetupStep::wireguard, SetupStep::helper, SetupStep::tunnels, SetupStep::done}) {
            SCOPED_TRACE(QStringLiteral("onboarding %1 step %2").arg(onboarding).arg(rawValue(s)).toStdString());
            f.model.setStep(s);
            EXPECT_EQ(f.wizard.cancelLink()->isVisible(), SetupWizard::showsCancelLink(onboarding, s));
            EXPECT_EQ(f.wizard.backButton()->isVisible(), SetupWizard::showsBack(s));
            EXPECT_EQ(f.wizard.nextButton()->text(), SetupWizard::nextTitle(s));
            // next stays enabled on every step, done included.
            EXPECT_TRUE(f.wizard.nextButton()->isEnabled());
            EXPECT_EQ(f.wizard.stepList()->step(), s);
        }
    }
}

TEST(SetupWizardView, ReturnPressesWeiterAndFertig)
{
    WizardFixture f;
    f.model.setStep(SetupStep::helper);
    f.wizard.backButton()->setFocus();
    // Focus is on the back button, but Return still presses the default next button, moving from
    // helper to tunnels.
    f.pressReturn(f.wizard.backButton());
    EXPECT_EQ(f.model.step(), SetupStep::tunnels);
    f.model.setStep(SetupStep::done);
    // On done, Return presses "Fertig", which marks the setup done and stays on done.
    f.pressReturn();
    EXPECT_TRUE(setupDone());
    EXPECT_EQ(f.model.step(), SetupStep::done);
}

TEST(SetupWizardView, ReturnInTheFormStaysOnThePage)
{
    WizardFixture f;
    f.model.setStep(SetupStep::tunnels);
    auto* page = qobject_cast<TunnelsStep*>(f.wizard.page());
    ASSERT_NE(page, nullptr);
    // Opens the new-tunnel form so there is a line edit to type into.
    page->toggleNewTunnel();
    ASSERT_NE(page->form(), nullptr);
    QLineEdit* name = page->form()->field(NewTunnelForm::Field::name);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("buero"));
    // Return in the name field is kept by the form, so the wizard does not advance, the draft
    // keeps the typed name and no tunnel is created.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(f.model.step(), SetupStep::tunnels);
    EXPECT_EQ(page->form()->draft().name, QStringLiteral("buero"));
    EXPECT_TRUE(f.managerFixture.manager->tunnels().isEmpty());
}

TEST(SetupWizardView, CancelLinkDismisses)
{
    WizardFixture f;
    f.model.setOnboarding(true);
    f.model.setStep(SetupStep::helper);
    // The cancel link marks the setup done but leaves the step where it was.
    f.wizard.cancelLink()->click();
    EXPECT_TRUE(setupDone());
    EXPECT_EQ(f.model.step(), SetupStep::helper);
}

TEST(SetupWizardView, StepListJumpsButNeverToWelcome)
{
    WizardFixture f;
    f.model.setStep(SetupStep::wireguard);
    // A row click jumps to any step, forward or back.
    f.wizard.stepList()->row(SetupStep::done)->click();
    EXPECT_EQ(f.model.step(), SetupStep::done);
    f.wizard.stepList()->row(SetupStep::helper)->click();
    EXPECT_EQ(f.model.step(), SetupStep::helper);
    // A click on the welcome row is ignored, and the step list keeps showing the current step.
    f.wizard.stepList()->row(SetupStep::welcome)->click();
    EXPECT_EQ(f.model.step(), SetupStep::helper);
    EXPECT_EQ(f.wizard.stepList()->step(), SetupStep::helper);
}

// The step list and the pages say the same: without a firewall tool the
// WireGuard step is not ticked, and the helper page says which tunnels wait.
TEST(SetupWizardView, StepListTicksWireGuardOnlyWhenItsPageHasNothingMissing)
{
    WizardFixture f;
    // Removing the firewall path and refreshing leaves both WireGuard tools present but the tools
    // incomplete.
    f.machine.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
    f.model.refreshStatus();
    f.model.setStep(SetupStep::helper);
    StepListRow* row = f.wizard.stepList()->row(SetupStep::wireguard);
    // On another step, the WireGuard row shows attention whenever something is missing.
    EXPECT_EQ(row->indicator(), StepListRow::Indicator::Attention);
    auto* page = qobject_cast<HelperStep*>(f.wizard.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->toolsNote()->isVisible());
    // The helper page's note explains that only full-route tunnels wait.
    EXPECT_EQ(page->toolsNote()->message(), HelperStep::fullRouteNoteText());

    f.machine.paths.remove(QStringLiteral("/usr/bin/wireguard-go"));
    f.model.refreshStatus();
    // With a WireGuard tool missing as well, the note switches to the general tools text.
    EXPECT_EQ(page->toolsNote()->message(), HelperStep::toolsNoteText());
    EXPECT_EQ(row->indicator(), StepListRow::Indicator::Attention);

    f.machine.paths << QStringLiteral("/usr/bin/wireguard-go") << QString::fromLatin1(FakeMachine::firewallTool);
    f.model.refreshStatus();
    // With everything back, the row is finished and the note hides.
    EXPECT_EQ(row->indicator(), StepListRow::Indicator::Finished);
    EXPECT_FALSE(page->toolsNote()->isVisible());
    // On its own page the step is current, whatever is missing.
    f.machine.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
    f.model.setStep(SetupStep::wireguard);
    f.model.refreshStatus();
    // On its own page the row is current, even though the firewall tool is missing again.
    EXPECT_EQ(row->indicator(), StepListRow::Indicator::Current);
}

TEST(SetupWizardView, LeavingAPageDropsItsState)
{
    WizardFixture f;
    f.model.setStep(SetupStep::tunnels);
    auto* page = qobject_cast<TunnelsStep*>(f.wizard.page());
    ASSERT_NE(page, nullptr);
    page->toggleNewTunnel();
    ASSERT_NE(page->form(), nullptr);
    // Back then next leaves and re-enters the tunnels page; the new page has neither the form nor
    // the new-tunnel state.
    f.wizard.back();
    f.wizard.next();
    auto* again = qobject_cast<TunnelsStep*>(f.wizard.page());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->form(), nullptr);
    EXPECT_FALSE(again->showsNewTunnel());
}

// The one window of the run, opened through the shared model and manager;
// each test begins without one, as a fresh start does.
class SetupWizardWindow : public ::testing::Test {
protected:
    // Every test starts without the shared window and leaves none behind.
    void SetUp() override { dropSetupWindow(); }
    void TearDown() override { dropSetupWindow(); }
    // Built before SetUp and destroyed after TearDown, so the whole test runs under it.
    ScopedXdgHome home;
};

TEST_F(SetupWizardWindow, ShowCreatesOneWindowAndKeepsIt)
{
    EXPECT_EQ(SetupWizard::window(), nullptr);

    // With no step and no onboarding, show creates the window.
    SetupWizard::show(std::nullopt, false);
    QWidget* window = SetupWizard::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("PellVesk einrichten"));
    EXPECT_EQ(window->size(), QSize(820, 580));
    // Minimum and maximum size are equal, so the 820 by 580 window cannot be resized; the flags
    // allow close and minimise but not maximise.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    SetupModel* model = SetupModel::shared();
    EXPECT_FALSE(model->onboarding());
    // With no step given, the shared model starts at chooseStep's choice for the current status
    // and tunnel manager.
    EXPECT_EQ(model->step(), SetupWizard::chooseStep(std::nullopt, false,
                                                     SetupProgress::of(model->status(), *TunnelManager::shared())));

    // The empty list's button: the tunnels page, whatever is installed.
    window->move(window->pos() + QPoint(37, 23));
    const QPoint moved = window->pos();
    SetupWizard::show(SetupStep::tunnels, false);
    EXPECT_EQ(SetupWizard::window(), window);
    EXPECT_EQ(model->step(), SetupStep::tunnels);
    EXPECT_EQ(window->pos(), moved);

    // Closing only hides it, and is no "done".
    window->close();
    // close only hides the window and does not set the done flag.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(setupDone());
    // Reopening with onboarding true returns the same window at the welcome page.
    SetupWizard::show(std::nullopt, true);
    EXPECT_EQ(SetupWizard::window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(model->step(), SetupStep::welcome);
    EXPECT_TRUE(model->onboarding());

    // "Selbst einrichten" hides it and marks the setup done.
    auto* wizard = window->findChild<SetupWizard*>();
    ASSERT_NE(wizard, nullptr);
    // The skip button hides the window and marks done while the step stays at welcome.
    wizard->welcomeView()->skipButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(setupDone());
    EXPECT_EQ(model->step(), SetupStep::welcome);
}

// An error of an earlier opening is not shown again when the assistant opens anew.
TEST_F(SetupWizardWindow, ANewOpeningShowsNoErrorOfAnEarlierOne)
{
    SetupWizard::show(SetupStep::wireguard, false);
    QWidget* window = SetupWizard::window();
    ASSERT_NE(window, nullptr);
    SetupModel* model = SetupModel::shared();
    // Puts the shared model into its failed phase with an apt-style message, which the open
    // WireGuard page shows.
    model->fail(QStringLiteral("Die WireGuard-Werkzeuge ließen sich nicht installieren.\nE: Unable to locate package"));
    auto* wizard = window->findChild<SetupWizard*>();
    ASSERT_NE(wizard, nullptr);
    auto* page = qobject_cast<WireGuardStep*>(wizard->page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->failureNote()->isVisibleTo(window));

    // Asked for again while it is open: the user is still looking at it.
    SetupWizard::show(SetupStep::wireguard, false);
    // Asking for the page while the window is open keeps the failed phase.
    EXPECT_EQ(model->phase().kind(), SetupPhase::Kind::failed);

    window->close();
    // After a close, showing again resets the phase to idle.
    SetupWizard::show(SetupStep::wireguard, false);
    EXPECT_EQ(model->phase(), SetupPhase::idle());
    // The page is looked up again rather than reusing the earlier pointer.
    page = qobject_cast<WireGuardStep*>(wizard->page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->failureNote()->isVisibleTo(window));
}

TEST_F(SetupWizardWindow, FirstLaunchOpensTheOnboarding)
{
    // A fresh home holds no tunnels, so the helper's state makes no difference.
    SetupWizard::showIfNeeded();
    ASSERT_NE(SetupWizard::window(), nullptr);
    EXPECT_TRUE(SetupWizard::window()->isVisible());
    EXPECT_TRUE(SetupModel::shared()->onboarding());
    EXPECT_EQ(SetupModel::shared()->step(), SetupStep::welcome);
    EXPECT_FALSE(setupDone());
}

TEST_F(SetupWizardWindow, LaunchAfterSetupFollowsTheHelper)
{
    // Marks the setup done first; the result then depends on whether a helper is really installed
    // on this machine.
    Defaults::standard().setValue(QStringLiteral("setup.done"), true);
    SetupWizard::showIfNeeded();
    const bool helper = TunnelManager::shared()->helperInstalled();
    // With a helper nothing opens; without one the window opens outside onboarding at a working
    // step, as the launch table's "open" case requires.
    if (helper) {
        EXPECT_EQ(SetupWizard::window(), nullptr);
    } else {
        ASSERT_NE(SetupWizard::window(), nullptr);
        EXPECT_FALSE(SetupModel::shared()->onboarding());
        EXPECT_NE(SetupModel::shared()->step(), SetupStep::welcome);
    }
}
