#pragma once

#include "ConnectionStatus.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One row of the menu's tunnel list, identified by `id`. A plain value: the
// manager's list is the only copy that is ever changed.
struct Tunnel {
    QString id;                           // the configuration file's name without ".conf"
    QString configPath;                   // empty for a row without configuration file
    std::optional<QString> localAddress;  // the tunnel's own address, when the file names one
    bool isManaged = false;               // backed by a file in our configuration folder
    bool isActive = false;
    bool isToggling = false;  // an up or down request is under way
    ConnectionStatus connectionStatus = ConnectionStatus::disconnected;
    qint64 rxBytes = 0;
    qint64 txBytes = 0;

    bool operator==(const Tunnel&) const = default;
};

// Sorts by id, case-insensitively in the user's locale; stable, so ids that
// compare equal keep their folder order.
void sortTunnels(QList<Tunnel>& tunnels);

Q_DECLARE_METATYPE(Tunnel)
