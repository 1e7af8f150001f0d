// Every place that tells the user how far the setup is (the assistant's step
// list, its pages, its last page and the panel's helper screen) says the
// same for every state of the machine.
#include "Check.h"
#include "DoneStep.h"
#include "HelperSetupView.h"
#include "ActionButton.h"
#include "HelperStep.h"
#include "MenuPanel.h"
#include "Row.h"
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "StepList.h"
#include "StepListRow.h"
#include "WireGuardStep.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Tools = SetupProgress::Tools;
using Helper = SetupProgress::Helper;

const char* name(Tools tools)
{
    switch (tools) {
    case Tools::missing:
        return "tools missing";
    case Tools::onlyExtrasMissing:
        return "only the firewall tool or resolvconf missing";
    case Tools::present:
        return "all tools there";
    }
    return "?";
}

const char* name(Helper helper)
{
    switch (helper) {
    case Helper::missing:
        return "helper missing";
    case Helper::installed:
        return "helper installed";
    case Helper::stopped:
        return "helper stopped";
    case Helper::otherAccount:
        return "helper of another account";
    }
    return "?";
}

// With only the extras missing: the firewall tool, resolvconf, or both.
FakeMachine machineWith(Tools tools, const QStringList& extrasMissing)
{
    FakeMachine machine = FakeMachine::withTools(true, tools != Tools::missing);
    if (tools == Tools::onlyExtrasMissing) {
        for (const QString& path : extrasMissing)
            machine.paths.remove(path);
    }
    return machine;
}

std::unique_ptr<ManagerFixture> managerWith(Helper helper)
{
    std::unique_ptr<ManagerFixture> fixture;
    switch (helper) {
    case Helper::missing:
        fixture = std::make_unique<ManagerFixture>(false);
        break;
    case Helper::installed:
        fixture = std::make_unique<ManagerFixture>(true);
        break;
    case Helper::stopped:
        fixture = std::make_unique<ManagerFixture>(false, TunnelManager::Installer(), false, true);
        break;
    case Helper::otherAccount:
        fixture = std::make_unique<ManagerFixture>(true, TunnelManager::Installer(), true);
        // The refusal comes with the first status answer.
        if (!fixture->manager->helperRefusesThisUser()) {
            EXPECT_TRUE(QSignalSpy(fixture->manager.get(), &TunnelManager::helperRefusesThisUserChanged).wait(5000));
        }
        break;
    }
    return fixture;
}

}  // namespace

TEST(SetupAgreement, EveryPlaceShowsTheSameStateOfToolsAndHelper)
{
    const QString firewall = QString::fromLatin1(FakeMachine::firewallTool);
    const QString resolvconf = QString::fromLatin1(FakeMachine::resolvconfTool);
    const struct {
        Tools tools;
        QStringList extrasMissing;
        QString doneSubtitle;
    } machines[] = {
        {Tools::missing, {}, QStringLiteral("fehlen noch – Schritt 1")},
        {Tools::onlyExtrasMissing, {firewall}, QStringLiteral("nftables fehlt noch – Schritt 1")},
        {Tools::onlyExtrasMissing, {resolvconf}, QStringLiteral("resolvconf fehlt noch – Schritt 1")},
        {Tools::onlyExtrasMissing,
         {firewall, resolvconf},
         QStringLiteral("nftables und resolvconf fehlen noch – Schritt 1")},
        {Tools::present, {}, QStringLiteral("installiert")},
    };
    for (const auto& m : machines) {
        const Tools tools = m.tools;
        for (const Helper helper : {Helper::missing, Helper::installed, Helper::stopped, Helper::otherAccount}) {
            SCOPED_TRACE(std::string(name(tools)) + " (" + m.extrasMissing.join(' ').toStdString() + "), "
                         + name(helper));
            FakeMachine machine = machineWith(tools, m.extrasMissing);
            std::unique_ptr<ManagerFixture> fixture = managerWith(helper);
            TunnelManager* manager = fixture->manager.get();
            ASSERT_EQ(SetupProgress::helperOf(*manager), helper);
            SetupModel model(machine.environment());
            ASSERT_EQ(SetupProgress::toolsOf(model.status()), tools);
            const bool toolsDone = tools == Tools::present;
            const bool helperDone = helper == Helper::installed;

            SetupWizard wizard(&model, manager);
            wizard.resize(SetupWizard::windowWidth, SetupWizard::windowHeight);
            wizard.QWidget::show();

            // The last page, with both steps behind it in the step list.
            model.setStep(SetupStep::done);
            auto* done = qobject_cast<DoneStep*>(wizard.page());
            ASSERT_NE(done, nullptr);
            const StepListRow::Indicator finished = StepListRow::Indicator::Finished;
            const StepListRow::Indicator attention = StepListRow::Indicator::Attention;
            EXPECT_EQ(wizard.stepList()->row(SetupStep::wireguard)->indicator(), toolsDone ? finished : attention);
            EXPECT_EQ(wizard.stepList()->row(SetupStep::helper)->indicator(), helperDone ? finished : attention);
            EXPECT_EQ(done->toolsCheck()->isOk(), toolsDone);
            EXPECT_EQ(done->helperCheck()->isOk(), helperDone);
            EXPECT_EQ(done->toolsRow()->subtitle(), m.doneSubtitle);
            EXPECT_EQ(done->helperRow()->subtitle().endsWith(QStringLiteral("– Schritt 2")), !helperDone)
                << done->helperRow()->subtitle().toStdString();
            // No tunnel yet: the tunnels step is not ticked either, on the list nor the page.
            EXPECT_EQ(wizard.stepList()->row(SetupStep::tunnels)->indicator(), attention);
            EXPECT_FALSE(done->tunnelsCheck()->isOk());

            // The WireGuard page: its row and its status section.
            model.setStep(SetupStep::wireguard);
            auto* wireGuard = qobject_cast<WireGuardStep*>(wizard.page());
            ASSERT_NE(wireGuard, nullptr);
            EXPECT_EQ(wireGuard->shownStatusSection() == WireGuardStep::StatusSection::allPresent, toolsDone);
            EXPECT_EQ(wireGuard->installButton()->isVisible(), !toolsDone);

            // The helper page: its row and whether it offers the installation.
            model.setStep(SetupStep::helper);
            auto* helperPage = qobject_cast<HelperStep*>(wizard.page());
            ASSERT_NE(helperPage, nullptr);
            EXPECT_EQ(helperPage->helperCheck()->isOk(), helperDone);
            EXPECT_EQ(helperPage->helperRow()->subtitle(), HelperStep::rowSubtitle(helper));
            EXPECT_EQ(helperPage->runningLabel()->isVisible(), helperDone);
            EXPECT_EQ(wizard.stepList()->row(SetupStep::wireguard)->indicator(), toolsDone ? finished : attention);

            // The panel: the menu for a helper that works here, else the helper
            // screen, which names a stopped one and one of another account.
            MenuPanel panel(manager, MenuPanel::Mode::window);
            panel.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            EXPECT_EQ(panel.helperSetupView() == nullptr, helperDone);
            if (HelperSetupView* screen = panel.helperSetupView()) {
                EXPECT_EQ(screen->shownTitle(), HelperSetupView::titleText(helper == Helper::stopped));
                EXPECT_EQ(screen->shownExplanation(),
                          HelperSetupView::explanationText(helper == Helper::stopped, helper == Helper::otherAccount));
            }

            // Where the panel's "Einrichtungsassistent öffnen" (no page asked
            // for) leads: a helper that was set up before is mended first.
            const SetupStep opens =
                SetupWizard::chooseStep(std::nullopt, false, SetupProgress::of(model.status(), *manager));
            const SetupStep expected = helper == Helper::stopped || helper == Helper::otherAccount ? SetupStep::helper
                                       : !toolsDone ? SetupStep::wireguard
                                       : helperDone ? SetupStep::tunnels
                                                    : SetupStep::helper;
            EXPECT_EQ(opens, expected);
        }
    }
}
