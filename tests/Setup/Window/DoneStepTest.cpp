/*
 * Tests the closing summary page of the setup assistant in two ways. The rules test calls
 * DoneStep's static subtitle functions and SetupProgress::managedTunnelCount directly with
 * hand-built inputs. The view tests build a real page on a FakeMachine, a SetupModel and a
 * ManagerFixture. They check that the rows follow the manager's tunnel list at once and that the
 * machine is read again when the page is shown again. They also check that the start-at-login
 * switch and the manager's value follow each other both ways.
 */
#include "Check.h"
#include "DoneStep.h"
#include "Row.h"
#include "ToggleSwitch.h"
#include "SetupUITestSupport.h"

#include <gtest/gtest.h>

TEST(DoneStepRules, SubtitlesAndCounting)
{
    // Zero has its own wording. From one upward the count is put in front of the same words, so
    // the texts for 1 and 12 differ only in the number.
    EXPECT_EQ(DoneStep::tunnelsSubtitle(0), QStringLiteral("noch keiner – geht auch später"));
    EXPECT_EQ(DoneStep::tunnelsSubtitle(1), QStringLiteral("1 Tunnel bereit"));
    EXPECT_EQ(DoneStep::tunnelsSubtitle(12), QStringLiteral("12 Tunnel bereit"));
    // Tunnels that the helper only reports up do not count.
    EXPECT_EQ(SetupProgress::managedTunnelCount(tunnelsFrom({{"fremd", false}})), 0);
    // Only entries whose flag is true are counted. One true and one false gives 1; two true and
    // one false gives 2.
    EXPECT_EQ(SetupProgress::managedTunnelCount(tunnelsFrom({{"buero", true}, {"fremd", false}})), 1);
    EXPECT_EQ(SetupProgress::managedTunnelCount(tunnelsFrom({{"a", true}, {"b", true}, {"c", false}})), 2);

    // Five tools are set and wireguardGoInstalled keeps its default. The first expectation shows
    // that this default counts as missing and gives the generic text.
    DependencyStatus s;
    s.bashInstalled = true;
    s.ipInstalled = true;
    s.wgQuickInstalled = true;
    s.firewallToolInstalled = true;
    s.resolvconfInstalled = true;
    auto toolsSubtitle = [](const DependencyStatus& status) { return DoneStep::toolsSubtitle(status); };
    EXPECT_EQ(toolsSubtitle(s), QStringLiteral("fehlen noch – Schritt 1"));
    // With wireguard-go present as well, every flag is set and the subtitle becomes the
    // all-installed text.
    s.wireguardGoInstalled = true;
    EXPECT_EQ(toolsSubtitle(s), QStringLiteral("installiert"));
    // The firewall tool alone is named as itself.
    s.firewallToolInstalled = false;
    EXPECT_EQ(toolsSubtitle(s), QStringLiteral("nftables fehlt noch – Schritt 1"));
    // With both the firewall tool and resolvconf missing, both are named, joined by "und", and the
    // verb turns plural.
    s.resolvconfInstalled = false;
    EXPECT_EQ(toolsSubtitle(s), QStringLiteral("nftables und resolvconf fehlen noch – Schritt 1"));
    s.firewallToolInstalled = true;
    EXPECT_EQ(toolsSubtitle(s), QStringLiteral("resolvconf fehlt noch – Schritt 1"));
    // Here resolvconf is still missing, yet the generic text comes back once wireguard-go is
    // missing. A missing wireguard-go therefore outranks the tools that are named.
    s.wireguardGoInstalled = false;
    EXPECT_EQ(toolsSubtitle(s), QStringLiteral("fehlen noch – Schritt 1"));
    using Helper = SetupProgress::Helper;
    // Each Helper state has its own subtitle, and every state except installed points back to step
    // 2.
    EXPECT_EQ(DoneStep::helperSubtitle(Helper::missing), QStringLiteral("fehlt noch – Schritt 2"));
    EXPECT_EQ(DoneStep::helperSubtitle(Helper::installed), QStringLiteral("eingerichtet"));
    EXPECT_EQ(DoneStep::helperSubtitle(Helper::stopped), QStringLiteral("läuft nicht mehr – Schritt 2"));
    EXPECT_EQ(DoneStep::helperSubtitle(Helper::otherAccount),
              QStringLiteral("für ein anderes Benutzerkonto eingerichtet – Schritt 2"));
}

TEST(DoneStepView, SummaryFollowsModelAndManager)
{
    // This machine lacks wireguard-go. Adding its path further down is enough to turn the tools
    // row green.
    FakeMachine machine = FakeMachine::withTools(true, false);
    SetupModel model(machine.environment());
    // No helper is installed, so the helper row starts unchecked.
    ManagerFixture fixture(false);
    DoneStep page(&model, fixture.manager.get());
    page.show();

    EXPECT_EQ(page.toolsRow()->subtitle(), QStringLiteral("fehlen noch – Schritt 1"));
    EXPECT_FALSE(page.toolsCheck()->isOk());
    EXPECT_EQ(page.helperRow()->subtitle(), QStringLiteral("fehlt noch – Schritt 2"));
    EXPECT_FALSE(page.helperCheck()->isOk());
    EXPECT_EQ(page.tunnelsRow()->subtitle(), QStringLiteral("noch keiner – geht auch später"));
    EXPECT_FALSE(page.tunnelsCheck()->isOk());
    // The login row closes the list and the tunnels row above it does not.
    EXPECT_TRUE(page.loginRow()->isLast());
    EXPECT_FALSE(page.tunnelsRow()->isLast());

    // A tunnel imported while the page is open shows at once.
    fixture.addConfig(QStringLiteral("buero"));
    // The config was only added to the fixture's manager, yet the subtitle and check change
    // without hiding or showing the page.
    EXPECT_EQ(page.tunnelsRow()->subtitle(), QStringLiteral("1 Tunnel bereit"));
    EXPECT_TRUE(page.tunnelsCheck()->isOk());

    // The page looks at the machine again when it appears.
    machine.paths << QStringLiteral("/usr/bin/wireguard-go");
    // The new path is picked up through this hide and show pair.
    page.hide();
    page.show();
    EXPECT_EQ(page.toolsRow()->subtitle(), QStringLiteral("installiert"));
    EXPECT_TRUE(page.toolsCheck()->isOk());
}

TEST(DoneStepView, LoginSwitchShowsAndSetsTheManagersValue)
{
    FakeMachine machine = FakeMachine::withTools(true, true);
    SetupModel model(machine.environment());
    ManagerFixture fixture(false);
    DoneStep page(&model, fixture.manager.get());
    page.show();
    // The fixture's manager starts with start-at-login off.
    EXPECT_FALSE(page.loginSwitch()->isOn());

    // A click writes through to the manager, and the switch then shows the new value.
    page.loginSwitch()->click();
    EXPECT_TRUE(fixture.manager->startAtLogin());
    EXPECT_TRUE(page.loginSwitch()->isOn());

    // Changed elsewhere (the menu's checkbox): the switch follows.
    fixture.manager->setStartAtLogin(false);
    EXPECT_FALSE(page.loginSwitch()->isOn());
    // Two clicks must leave the manager at false again. Each click therefore toggles from the
    // value the manager set last.
    page.loginSwitch()->click();
    page.loginSwitch()->click();
    EXPECT_FALSE(fixture.manager->startAtLogin());
}
