#pragma once

#include "DependencyStatus.h"
#include "SetupStep.h"
#include "Tunnel.h"

#include <QList>

class TunnelManager;

// How far the machine is on the way the assistant leads: the tools, the
// helper, the tunnels. The one answer that the step list's marks, every page,
// the last page and the panel's helper screen show, so that no two of them
// can tell the user different things.
struct SetupProgress {
    enum class Tools {
        missing,            // something a tunnel needs (wg-quick, wireguard-go, bash, ip)
        onlyExtrasMissing,  // every tunnel comes up but those that take every
                            // route (no firewall tool) or have a DNS line (no resolvconf)
        present,
    };
    enum class Helper {
        missing,       // never installed here (or not looked at yet)
        installed,     // it answers this account
        stopped,       // its program is in place, but it does not answer
        otherAccount,  // it runs, set up for another account only
    };

    Tools tools = Tools::missing;
    Helper helper = Helper::missing;
    // Tunnels whose configuration lies in the application's folder.
    int tunnelCount = 0;

    static SetupProgress of(const DependencyStatus& status, const TunnelManager& manager);
    static Tools toolsOf(const DependencyStatus& status);
    static Helper helperOf(const TunnelManager& manager);
    // Only tunnels of the configuration folder count.
    static int managedTunnelCount(const QList<Tunnel>& tunnels);

    // Whether the step has nothing left to do; the welcome step never has.
    bool isDone(SetupStep step) const;
    // The page that leads on from here when no page is asked for: a helper
    // that was set up before and no longer works is what to mend first (its
    // tunnels were up with the tools as they are); else the tools, then the
    // helper, then the tunnels.
    SetupStep nextStep() const;
};
