#pragma once

#include "Tunnel.h"

#include <QList>
#include <QString>

// The tray's symbol for the tunnels' state: "lock.shield.fill" while some
// active tunnel is connected, "lock.shield" while some tunnel is active,
// "shield" otherwise. A switched-off row counts as neither, whatever status
// it still carries.
QString menuBarIconName(const QList<Tunnel>& tunnels);
