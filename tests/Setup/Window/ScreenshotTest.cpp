/*
 * Shot builds one fake machine, manager fixture, model and wizard. go switches the model to a
 * step, and save writes a grab of the wizard. Each block in shootAll stages one scene: it drives
 * fake package-manager calls or installer coroutines to the wanted state, asserts that state, then
 * saves. The two tests run the same list under the light and the dark palette, and the look name
 * becomes part of every file name.
 */
#include "DoneStep.h"
#include "HelperStep.h"
#include "Row.h"
#include "StepList.h"
#include "StepListRow.h"
#include "ToneLabel.h"
#include "ErrorNote.h"
#include "ImportSources.h"
#include "NewTunnelForm.h"
#include "ActionButton.h"
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "TunnelsStep.h"
#include "WireGuardStep.h"
#include "TunnelManagerTestAccess.h"

#include <QCoroFuture>
#include <QImage>
#include <QLineEdit>

#include <tuple>
#include <QTest>

#include <gtest/gtest.h>

// Every page state a user meets, saved for a person to look at, light and dark.
namespace {

struct Shot {
    FakeMachine machine;
    // These members are held through unique_ptr so the constructor can build them in order once
    // machine is set. It also lets the destructor drop the wizard first.
    std::unique_ptr<ManagerFixture> fixture;
    std::unique_ptr<SetupModel> model;
    std::unique_ptr<SetupWizard> wizard;

    // Each argument after the machine is passed on to the ManagerFixture.
    Shot(FakeMachine m, bool helperInstalled, TunnelManager::Installer installer = {}, bool helperRefuses = false)
        : machine(std::move(m))
    {
        fixture = std::make_unique<ManagerFixture>(helperInstalled, std::move(installer), helperRefuses);
        model = std::make_unique<SetupModel>(machine.environment());
        wizard = std::make_unique<SetupWizard>(model.get(), fixture->manager.get());
        wizard->setFixedSize(SetupWizard::windowWidth, SetupWizard::windowHeight);
        wizard->QWidget::show();
    }
    ~Shot()
    {
        // The wizard is dropped first and the machine's calls are finished next. The short wait
        // lets queued events run before the model, fixture and machine are destroyed.
        wizard.reset();
        machine.finishAll();
        QTest::qWait(5);
    }
    void go(SetupStep step, bool onboarding = false)
    {
        model->setOnboarding(onboarding);
        model->setStep(step);
    }
    template <typename Page>
    Page* page() const
    {
        // Returns nullptr when the page shown is of another type.
        return qobject_cast<Page*>(wizard->page());
    }
    void save(const QString& name, const char* look)
    {
        // A short wait lets pending work run before the layout passes below.
        QTest::qWait(20);
        // Nested layouts settle one level per pass; a busy machine may not
        // have run them all within the wait.
        for (int pass = 0; pass < 12; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage image = wizard->grab().toImage();
        // The grab must be 820 by 580 scaled by the device pixel ratio. At a ratio of 2, for
        // example, the image must be 1640 by 1160.
        ASSERT_EQ(image.size(), QSize(820, 580) * wizard->devicePixelRatioF());
        // The file name joins scene and look, for example setup-welcome-dark.png.
        const QString path = testOutputPath(QStringLiteral("setup-%1-%2.png").arg(name, QLatin1String(look)));
        ASSERT_TRUE(image.save(path)) << qPrintable(path);
    }
};

void shootAll(const char* look)
{
    {
        Shot s(FakeMachine::withTools(false, false), false);
        s.go(SetupStep::welcome, true);
        s.save(QStringLiteral("welcome"), look);
    }
    {
        Shot s(FakeMachine::withTools(false, false), false);
        s.go(SetupStep::wireguard, true);
        s.save(QStringLiteral("wireguard-missing"), look);

        // The click starts a fake machine call. After waiting for it, the test feeds one output
        // line and waits until the model shows it as activity.
        s.page<WireGuardStep>()->installButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.machine.calls.empty(); }, 2000));
        s.machine.calls.front()->onLine(
            QStringLiteral("Entpacken von wireguard-tools (1.0.20210914-1+b1) über (1.0.20210914-1+b1) …"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model->activity().isEmpty(); }, 2000));
        s.save(QStringLiteral("wireguard-installing"), look);

        // Ending the call with status 100 and error output moves the model's phase to failed.
        s.machine.calls.front()->finish(
            100, QStringLiteral("Paketlisten werden gelesen …\nAbhängigkeitsbaum wird aufgebaut …\n"
                                "E: Paket wireguard-go kann nicht gefunden werden.\n"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.model->phase().kind() == SetupPhase::Kind::failed; }, 2000));
        s.save(QStringLiteral("wireguard-failed"), look);
    }
    {
        Shot s(FakeMachine::withTools(true, true), false);
        s.go(SetupStep::wireguard);
        s.save(QStringLiteral("wireguard-present"), look);
    }
    {
        FakeMachine noFirewall = FakeMachine::withTools(true, true);
        // Only the firewall tool's path is removed from an otherwise complete machine.
        noFirewall.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
        Shot s(std::move(noFirewall), false);
        s.go(SetupStep::wireguard);
        s.save(QStringLiteral("wireguard-no-firewall"), look);
    }
    // pkexec without polkit, and a dismissed password dialog.
    for (const auto& [status, name, text] :
         {std::tuple{
              127, "wireguard-no-polkit",
              "Error getting authority: Error initializing authority: Could not connect: No such file or directory"},
          std::tuple{126, "wireguard-prompt-dismissed",
                     "Error executing command as another user: Request dismissed"}}) {
        FakeMachine prompted = FakeMachine::withTools(false, false);
        // root is set to false so this scene covers the prompted install.
        prompted.root = false;
        Shot s(std::move(prompted), false);
        s.go(SetupStep::wireguard);
        s.page<WireGuardStep>()->installButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.machine.calls.empty(); }, 2000));
        s.machine.calls.front()->onLine(QString::fromUtf8(text));
        s.machine.calls.front()->finish(status, QString::fromUtf8(text) + QLatin1Char('\n'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.model->phase().kind() == SetupPhase::Kind::failed; }, 2000));
        s.save(QString::fromLatin1(name), look);
    }
    {
        auto installer = []() -> QCoro::Task<HelperInstaller::Result> {
            // The result is built from promptUnavailableStatus and the prompt's error text, and
            // the helper page shows it.
            co_return HelperInstaller::privilegedResult(
                HelperInstaller::promptUnavailableStatus,
                "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n",
                true);
        };
        Shot s(FakeMachine::withTools(true, true), false, installer);
        s.go(SetupStep::helper);
        s.page<HelperStep>()->installButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page<HelperStep>()->isInstalling(); }, 2000));
        s.save(QStringLiteral("helper-no-polkit"), look);
    }
    {
        QPromise<HelperInstaller::Result> pending;
        // pending is captured by reference. It is declared before the Shot, so it outlives the
        // wizard and manager that run the installer.
        auto installer = [&pending]() -> QCoro::Task<HelperInstaller::Result> {
            pending.start();
            QFuture<HelperInstaller::Result> future = pending.future();
            co_await future;
            co_return future.result();
        };
        Shot s(FakeMachine::withTools(true, false), false, installer);
        s.go(SetupStep::helper);
        s.save(QStringLiteral("helper-before"), look);
        s.page<HelperStep>()->installButton()->click();
        // Saved while the installer is still waiting on the promise, so the shot shows the
        // installing state.
        s.save(QStringLiteral("helper-during"), look);
        // The helper is started before the result, so the manager finds it when the install
        // finishes.
        s.fixture->startHelper();
        pending.addResult(HelperInstaller::Result{true, std::nullopt});
        pending.finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.fixture->manager->helperInstalled(); }, 3000));
        // This machine lacked wireguard-go. Adding it and refreshing the model makes the after
        // shot show every tool as present.
        s.machine.paths << QStringLiteral("/usr/bin/wireguard-go");
        s.model->refreshStatus();
        s.save(QStringLiteral("helper-after"), look);
    }
    {
        // A helper that another account on the machine installed.
        Shot s(FakeMachine::withTools(true, true), true, {}, true);
        // The test first waits for the status answer that refuses this user, then opens the helper
        // page and asserts that the note is visible.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.fixture->manager->helperRefusesThisUser(); }, 3000));
        s.go(SetupStep::helper);
        ASSERT_TRUE(s.page<HelperStep>()->otherAccountNote()->isVisible());
        s.save(QStringLiteral("helper-other-account"), look);
    }
    {
        // Installed once, then the helper stopped: the program is there, nobody listens.
        Shot s(FakeMachine::withTools(true, true), true);
        s.fixture->helper.reset();
        QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*s.fixture->manager));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.fixture->manager->helperStopped(); }, 3000));
        s.go(SetupStep::helper);
        s.save(QStringLiteral("helper-stopped"), look);
    }
    {
        Shot s(FakeMachine::withTools(true, true), true);
        s.go(SetupStep::tunnels);
        s.save(QStringLiteral("tunnels-empty"), look);
        // Three tunnels: one with an IPv4 address, one with an IPv6 address and one with none.
        s.fixture->addConfig(QStringLiteral("buero"), QStringLiteral("10.8.0.2/32"));
        s.fixture->addConfig(QStringLiteral("zuhause"), QStringLiteral("fd00:1::2/128"));
        s.fixture->addConfig(QStringLiteral("labor"), std::nullopt);
        s.save(QStringLiteral("tunnels-list"), look);
        s.page<TunnelsStep>()->toggleNewTunnel();
        s.save(QStringLiteral("tunnels-form"), look);
        NewTunnelForm* form = s.page<TunnelsStep>()->form();
        // The name typed repeats a tunnel added above, and the shot after create is saved as the
        // form's error state.
        QTest::keyClicks(form->field(NewTunnelForm::Field::name), QStringLiteral("buero"));
        form->copyButton()->click();
        form->createButton()->click();
        s.save(QStringLiteral("tunnels-form-error"), look);
    }
    {
        // What the import refuses, beside what it copies, as the page shows it.
        Shot s(FakeMachine::withTools(true, true), true);
        s.go(SetupStep::tunnels);
        ImportSources sources;
        // The chooser returns the prepared paths without a dialog, and the import must leave an
        // error message for the page to show.
        s.fixture->manager->setConfigFileChooser([&sources] { return sources.paths; });
        s.page<TunnelsStep>()->importButton()->click();
        ASSERT_TRUE(s.fixture->manager->errorMessage().has_value());
        s.save(QStringLiteral("tunnels-import-refused"), look);
    }
    {
        Shot s(FakeMachine::withTools(true, true), true);
        s.fixture->addConfig(QStringLiteral("buero"));
        s.go(SetupStep::done, true);
        s.save(QStringLiteral("done"), look);
    }
    {
        Shot s(FakeMachine::withTools(true, false), false);
        s.go(SetupStep::done);
        s.save(QStringLiteral("done-missing"), look);
    }
    {
        // The tools there, no helper: the step list marks the helper's step
        // as the last page and the helper page do.
        Shot s(FakeMachine::withTools(true, true), false);
        s.go(SetupStep::tunnels);
        // With the tools present and no helper, the helper's row in the step list must show
        // Attention before the shot.
        ASSERT_EQ(s.wizard->stepList()->row(SetupStep::helper)->indicator(), StepListRow::Indicator::Attention);
        s.save(QStringLiteral("steps-helper-missing"), look);
    }
    {
        // Everything but nftables: the last page names it.
        FakeMachine noFirewall = FakeMachine::withTools(true, true);
        noFirewall.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
        Shot s(std::move(noFirewall), true);
        s.fixture->addConfig(QStringLiteral("buero"));
        s.go(SetupStep::done);
        ASSERT_EQ(s.page<DoneStep>()->toolsRow()->subtitle(), QStringLiteral("nftables fehlt noch – Schritt 1"));
        s.save(QStringLiteral("done-only-nftables-missing"), look);
        // The new-tunnel form says under "Erlaubte Netze" what its default needs.
        s.go(SetupStep::tunnels);
        s.page<TunnelsStep>()->toggleNewTunnel();
        // The note under the allowed networks may appear after a delay, so the test waits for it
        // before saving.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.page<TunnelsStep>()->form()->fullRouteNote()->isVisible(); }, 2000));
        s.save(QStringLiteral("tunnels-form-no-firewall"), look);
    }
    {
        // Everything but a resolvconf: the WireGuard step names it and offers
        // openresolv, the last page names it, the form says it under "DNS".
        FakeMachine noResolvconf = FakeMachine::withTools(true, true);
        noResolvconf.paths.remove(QString::fromLatin1(FakeMachine::resolvconfTool));
        Shot s(std::move(noResolvconf), true);
        s.fixture->addConfig(QStringLiteral("buero"));
        s.go(SetupStep::wireguard);
        // With only resolvconf missing, the WireGuard step's button offers openresolv.
        ASSERT_EQ(s.page<WireGuardStep>()->installButton()->text(), QStringLiteral("openresolv installieren"));
        s.save(QStringLiteral("wireguard-only-resolvconf-missing"), look);
        s.go(SetupStep::done);
        ASSERT_EQ(s.page<DoneStep>()->toolsRow()->subtitle(), QStringLiteral("resolvconf fehlt noch – Schritt 1"));
        s.save(QStringLiteral("done-only-resolvconf-missing"), look);
        s.go(SetupStep::tunnels);
        s.page<TunnelsStep>()->toggleNewTunnel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.page<TunnelsStep>()->form()->dnsNote()->isVisible(); }, 2000));
        s.save(QStringLiteral("tunnels-form-no-resolvconf"), look);
    }
    {
        // No pkexec on the machine: "nftables installieren" and "Helfer einrichten".
        FakeMachine noPkexec = FakeMachine::withTools(true, true);
        // The firewall tool is removed and root is turned off, so both the package install and the
        // helper install fail.
        noPkexec.paths.remove(QString::fromLatin1(FakeMachine::firewallTool));
        noPkexec.root = false;
        auto installer = []() -> QCoro::Task<HelperInstaller::Result> {
            co_return HelperInstaller::Result{false, HelperInstaller::pkexecMissingText()};
        };
        Shot s(std::move(noPkexec), false, installer);
        s.go(SetupStep::wireguard);
        s.page<WireGuardStep>()->installButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.machine.calls.empty(); }, 2000));
        // The call ends with -1 and an execvp error. The assertion after it shows that the model
        // reports this as pkexecMissingText.
        s.machine.calls.front()->finish(-1, QStringLiteral("execvp: No such file or directory"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.model->phase().kind() == SetupPhase::Kind::failed; }, 2000));
        ASSERT_EQ(s.model->phase().message(), HelperInstaller::pkexecMissingText());
        s.save(QStringLiteral("wireguard-no-pkexec"), look);
        s.go(SetupStep::helper);
        s.page<HelperStep>()->installButton()->click();
        // The installer returns pkexecMissingText directly, and the helper page shows that
        // failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page<HelperStep>()->isInstalling(); }, 2000));
        s.save(QStringLiteral("helper-no-pkexec"), look);
    }
}

}  // namespace

// Light and Dark share shootAll. Only the palette and the file-name suffix differ.
TEST(SetupScreenshots, Light)
{
    useLightPalette();
    shootAll("light");
}

TEST(SetupScreenshots, Dark)
{
    useDarkPalette();
    shootAll("dark");
}
