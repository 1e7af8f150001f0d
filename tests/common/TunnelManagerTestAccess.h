#pragma once

#include "TunnelManager.h"

// The manager's inner steps that tests drive or look at directly: one status
// poll and the poll's timer, the restore of the last run's tunnels, and the
// folder and file it works in. The program reaches them only through the
// manager's start-up and operations.
class TunnelManagerTestAccess {
public:
    TunnelManagerTestAccess() = delete;

    static QCoro::Task<> refreshStatus(TunnelManager& manager, std::optional<QSet<QString>> knownNames = std::nullopt)
    {
        return manager.refreshStatus(std::move(knownNames));
    }
    static QCoro::Task<> restoreActiveTunnels(TunnelManager& manager) { return manager.restoreActiveTunnels(); }
    static void startRefreshTimer(TunnelManager& manager) { manager.startRefreshTimer(); }
    static const QTimer* refreshTimer(const TunnelManager& manager) { return manager.refreshTimer(); }
    static QString configsDir(const TunnelManager& manager) { return manager.configsDir(); }
    static QString stateFile(const TunnelManager& manager) { return manager.stateFile(); }
};
