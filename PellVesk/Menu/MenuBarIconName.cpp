/*
 * Picks the tray symbol by checking first for an active, connected tunnel, then for any active
 * tunnel, and falls back to the plain shield.
 */
#include "MenuBarIconName.h"

#include <algorithm>

QString menuBarIconName(const QList<Tunnel>& tunnels)
{
    const auto connected = [](const Tunnel& t) {
        return t.isActive && t.connectionStatus == ConnectionStatus::connected;
    };
    if (std::any_of(tunnels.begin(), tunnels.end(), connected))
        return QStringLiteral("lock.shield.fill");
    if (std::any_of(tunnels.begin(), tunnels.end(), [](const Tunnel& t) { return t.isActive; }))
        return QStringLiteral("lock.shield");
    return QStringLiteral("shield");
}
