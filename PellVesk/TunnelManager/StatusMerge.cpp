/*
 * Combines the menu rows with one status answer from the helper. The answer is first turned into a
 * set of live names that keeps their first order, and a name-to-status table. Then every row that
 * is not being switched or held gets its up flag, connection state and counters. Rows of unmanaged
 * tunnels that are no longer live are dropped. Finally each live name that has no row and is not
 * known gets a new unmanaged row at the end.
 */
#include "StatusMerge.h"

#include <QHash>
#include <QStringList>

QList<Tunnel> StatusMerge::merged(QList<Tunnel> rows, const HelperResponse& answer,
                                  const std::optional<QSet<QString>>& knownNames, qint64 now, const QSet<QString>& held)
{
    // A name listed twice is one tunnel.
    QStringList liveInOrder;
    QSet<QString> live;
    if (answer.activeTunnels) {
        for (const std::string& name : *answer.activeTunnels) {
            const QString id = QString::fromStdString(name);
            if (!live.contains(id)) {
                live.insert(id);
                liveInOrder.append(id);
            }
        }
    }
    // QHash::insert replaces an existing key, so when a name appears twice in tunnelStatus, its
    // last entry wins.
    QHash<QString, TunnelStatus> status;
    if (answer.tunnelStatus) {
        for (const auto& [name, entry] : *answer.tunnelStatus)
            status.insert(QString::fromStdString(name), entry);
    }
    // A lastHandshake of 0 or less counts as never. With now = 1000, a handshake at 821 is 179
    // seconds old and connected, while one at 820 is 180 seconds old and noConnectivity.
    auto isRecent = [now](qint64 lastHandshake) {
        return lastHandshake > 0 && now - lastHandshake <= handshakeAgeLimit;
    };

    for (Tunnel& row : rows) {
        if (row.isToggling)
            continue;  // a switch is in flight; its write-back decides
        if (held.contains(row.id))
            continue;  // asked before the row's last switch was written back
        row.isActive = live.contains(row.id);
        const auto entry = status.constFind(row.id);
        if (row.isActive && entry != status.constEnd()) {
            row.rxBytes = entry->rxBytes;
            row.txBytes = entry->txBytes;
            row.connectionStatus =
                isRecent(entry->lastHandshake) ? ConnectionStatus::connected : ConnectionStatus::noConnectivity;
        } else if (row.isManaged || row.isActive) {
            row.connectionStatus = ConnectionStatus::disconnected;
            row.rxBytes = 0;
            row.txBytes = 0;
        }
    }
    // This runs over every row, including toggling and held ones. So an unmanaged row that is
    // missing from the live set goes away even though the loop above skipped it.
    rows.removeIf([&live](const Tunnel& row) { return !row.isManaged && !live.contains(row.id); });

    QSet<QString> present;
    QSet<QString> managed;
    for (const Tunnel& row : rows) {
        present.insert(row.id);
        if (row.isManaged)
            managed.insert(row.id);
    }
    // managed is collected after the removal, so without knownNames a live name is skipped only
    // when it names a managed row that is still in the list.
    const QSet<QString> known = knownNames ? *knownNames : managed;
    for (const QString& name : liveInOrder) {
        if (present.contains(name) || known.contains(name))
            continue;
        Tunnel foreign;
        foreign.id = name;
        foreign.isManaged = false;
        foreign.isActive = true;
        // A foreign row with no status entry stays at noConnectivity with zero counters.
        foreign.connectionStatus = ConnectionStatus::noConnectivity;
        if (const auto entry = status.constFind(name); entry != status.constEnd()) {
            foreign.rxBytes = entry->rxBytes;
            foreign.txBytes = entry->txBytes;
            if (isRecent(entry->lastHandshake))
                foreign.connectionStatus = ConnectionStatus::connected;
        }
        rows.append(foreign);
        present.insert(name);
    }
    return rows;
}
