/*
 * Builds a whole SetupWizard on one step, shows it as the active window and walks a Tab round with
 * FocusCheck's tabTable. The stops met are compared with an expected list, and no stop may be left
 * unseen. A table drives the main pages. Separate tests cover the new-tunnel form with its
 * keyboard discard path and the welcome page in onboarding mode.
 */
#include "ActionButton.h"
#include "FocusCheck.h"
#include "NewTunnelForm.h"
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "TunnelsStep.h"
#include "WelcomeView.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

// The assistant with the keyboard only: Tab goes through each page's controls
// in the order they stand, and every stop shows that it has the focus.
using namespace FocusCheck;

namespace {

struct KeyboardPage {
    FakeMachine machine;
    ManagerFixture fixture;
    SetupModel model;
    SetupWizard wizard;

    // toolsThere feeds both withTools flags, so a page has either both tool groups or neither.
    KeyboardPage(bool toolsThere, bool helperThere, SetupStep step, bool onboarding = false)
        : machine(FakeMachine::withTools(toolsThere, toolsThere))
        , fixture(helperThere)
        , model(machine.environment())
        , wizard(&model, fixture.manager.get())
    {
        model.setOnboarding(onboarding);
        model.setStep(step);
        wizard.setFixedSize(SetupWizard::windowWidth, SetupWizard::windowHeight);
        // The qualified call runs QWidget::show, even if SetupWizard declares a show of its own.
        wizard.QWidget::show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        // The test waits for the window to be exposed and then active before any tabbing. The
        // EXPECT checks report a failed wait without stopping the test.
        wizard.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&wizard));
    }
    // The destructor body runs before any member is destroyed, so machine.finishAll is called
    // while the wizard still exists.
    ~KeyboardPage() { machine.finishAll(); }
};

// The stops a Tab round from `first` meets, each of which must show its focus.
void expectStops(QWidget* first, const std::vector<std::string>& expected, const QString& shots)
{
    // stops lists the widgets in the order a Tab round meets them. unseen lists stops that did not
    // show their focus and must stay empty.
    const TabTable table = tabTable(first, testOutputPath(shots));
    EXPECT_EQ(table.stops, expected);
    EXPECT_EQ(table.unseen, std::vector<std::string>{});
}

}  // namespace

TEST(SetupKeyboard, EveryPageTabsThroughStopsThatShowTheirFocus)
{
    useLightPalette();
    const struct {
        const char* name;
        bool toolsThere;
        bool helperThere;
        SetupStep step;
        std::vector<std::string> stops;
    } pages[] = {
        {"wireguard-missing",
         false,
         false,
         SetupStep::wireguard,
         {"ActionButton Weiter", "ActionButton WireGuard-Werkzeuge installieren"}},
        {"wireguard-all-there", true, false, SetupStep::wireguard, {"ActionButton Weiter"}},
        {"helper-missing",
         true,
         false,
         SetupStep::helper,
         {"ActionButton Weiter", "ActionButton Helfer einrichten", "ActionButton Zurück"}},
        {"helper-running", true, true, SetupStep::helper, {"ActionButton Weiter", "ActionButton Zurück"}},
        {"done", true, true, SetupStep::done, {"ActionButton Fertig", "startAtLogin", "ActionButton Zurück"}},
    };
    // Each table row gets a fresh KeyboardPage and starts its round at the wizard's next button.
    // SCOPED_TRACE labels any failure with the row's name.
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        KeyboardPage shown(page.toolsThere, page.helperThere, page.step);
        expectStops(shown.wizard.nextButton(), page.stops, QStringLiteral("setup-tab-%1").arg(page.name));
    }
}

// The new-tunnel form: its fields and buttons in order; after „Verwerfen“ the
// keyboard is back on „Neuer Tunnel“, where it shows, and the round is the
// page's again.
TEST(SetupKeyboard, TheNewTunnelFormAndThePageAfterDiscardingIt)
{
    useLightPalette();
    KeyboardPage shown(true, true, SetupStep::tunnels);
    // The cast yields null when the shown page is not a TunnelsStep, which the assertion catches.
    auto* page = qobject_cast<TunnelsStep*>(shown.wizard.page());
    ASSERT_TRUE(page);
    page->newTunnelButton()->click();
    ASSERT_TRUE(page->form());
    const std::vector<std::string> pageStops{"ActionButton Weiter", "ActionButton Konfiguration importieren …",
                                             "ActionButton Neuer Tunnel", "ActionButton Zurück"};
    std::vector<std::string> formStops{"ActionButton Weiter", "ActionButton Konfiguration importieren …",
                                       "ActionButton Neuer Tunnel", "ActionButton Kopieren"};
    // The form's six fields, field0 to field5, sit between the copy button and the form's own
    // buttons.
    for (int i = 0; i < 6; ++i)
        formStops.push_back("field" + std::to_string(i));
    for (const char* stop : {"ActionButton Tunnel anlegen", "ActionButton Verwerfen", "ActionButton Zurück"})
        formStops.push_back(stop);
    expectStops(shown.wizard.nextButton(), formStops, QStringLiteral("setup-tab-tunnel-form"));

    // „Verwerfen“ by the keyboard.
    ActionButton* discard = nullptr;
    for (auto* button : page->form()->findChildren<ActionButton*>())
        if (button->text() == QStringLiteral("Verwerfen"))
            discard = button;
    ASSERT_TRUE(discard);
    // Focus is given with TabFocusReason and Space is pressed, as a keyboard user would do. The
    // short wait lets the discard take effect.
    discard->setFocus(Qt::TabFocusReason);
    QTest::keyClick(discard, Qt::Key_Space);
    QTest::qWait(30);
    EXPECT_EQ(page->form(), nullptr);
    // After the discard, focus must be on the new-tunnel button, and the grab must show it. On
    // failure the message prints how many pixels changed and how many of those reach 3:1.
    EXPECT_EQ(QApplication::focusWidget(), page->newTunnelButton());
    const FocusLook look = focusLook(page->newTunnelButton(), testOutputPath("setup-tab-after-discard.png"));
    EXPECT_TRUE(showsFocus(look)) << look.changed << " px, " << look.strong << " at 3:1";
    // The round from the next button is again the page's own four stops.
    expectStops(shown.wizard.nextButton(), pageStops, QStringLiteral("setup-tab-tunnels-after-discard"));
}

TEST(SetupKeyboard, TheWelcomePage)
{
    useLightPalette();
    KeyboardPage shown(false, false, SetupStep::welcome, true);
    // The welcome view is found as a child of the wizard, and its round starts at its start
    // button.
    auto* welcome = shown.wizard.findChild<WelcomeView*>();
    ASSERT_TRUE(welcome);
    expectStops(welcome->startButton(), {"ActionButton Einrichtung starten", "ActionButton Selbst einrichten"},
                QStringLiteral("setup-tab-welcome"));
}
