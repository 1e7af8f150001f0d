/*
 * Condenses the dependency status and the tunnel manager's state into one SetupProgress value.
 * of() fills its three fields through toolsOf, helperOf and managedTunnelCount. isDone and
 * nextStep read only those fields.
 */
#include "SetupProgress.h"

#include "TunnelManager.h"

#include <algorithm>

SetupProgress SetupProgress::of(const DependencyStatus& status, const TunnelManager& manager)
{
    SetupProgress progress;
    progress.tools = toolsOf(status);
    progress.helper = helperOf(manager);
    progress.tunnelCount = managedTunnelCount(manager.tunnels());
    return progress;
}

int SetupProgress::managedTunnelCount(const QList<Tunnel>& tunnels)
{
    return int(std::count_if(tunnels.begin(), tunnels.end(), [](const Tunnel& t) { return t.isManaged; }));
}

SetupProgress::Tools SetupProgress::toolsOf(const DependencyStatus& status)
{
    if (status.toolsPresent())
        return Tools::present;
    // Checked only after toolsPresent fails, so a complete status never reports onlyExtrasMissing.
    if (status.onlyExtrasMissing())
        return Tools::onlyExtrasMissing;
    return Tools::missing;
}

SetupProgress::Helper SetupProgress::helperOf(const TunnelManager& manager)
{
    // When several flags hold, the order decides: installed wins over refusing this user, which
    // wins over stopped.
    if (manager.helperInstalled())
        return Helper::installed;
    if (manager.helperRefusesThisUser())
        return Helper::otherAccount;
    if (manager.helperStopped())
        return Helper::stopped;
    return Helper::missing;
}

bool SetupProgress::isDone(SetupStep step) const
{
    switch (step) {
    case SetupStep::welcome:
        return true;
    case SetupStep::wireguard:
        return tools == Tools::present;
    case SetupStep::helper:
        return helper == Helper::installed;
    case SetupStep::tunnels:
        return tunnelCount > 0;
    case SetupStep::done:
        // Welcome is left out, so done depends only on the three real steps.
        return isDone(SetupStep::wireguard) && isDone(SetupStep::helper) && isDone(SetupStep::tunnels);
    }
    // Reached only for a value outside the enum's cases.
    return false;
}

SetupStep SetupProgress::nextStep() const
{
    // A broken helper comes before missing tools; only a missing helper waits until the tools are
    // present.
    if (helper == Helper::stopped || helper == Helper::otherAccount)
        return SetupStep::helper;
    if (tools != Tools::present)
        return SetupStep::wireguard;
    return helper == Helper::installed ? SetupStep::tunnels : SetupStep::helper;
}
