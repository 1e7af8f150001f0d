#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class Defaults;

// Tells the maker's web service which machine a report comes from without sending
// anything that identifies it elsewhere: SHA-256 of a fixed prefix and the
// machine's id (or a random UUID the kit keeps), as 64 lowercase hex digits.

// Worked out once per run, on first use; safe from any thread.
const QString& deviceIdentifier();

// The uncached computation behind deviceIdentifier(): platformUuid, or
// storedDeviceID() when there is none.
QString makeDeviceIdentifier(const std::optional<QString>& platformUuid);

// The machine id from /etc/machine-id; nothing when it is missing, empty,
// unreadable or "uninitialized".
std::optional<QString> platformUUID();
std::optional<QString> platformUUID(const QString& machineIdPath);

// The UUID under "DeviceID" in the kit's defaults suite (the standard defaults
// when the suite cannot be opened), created and stored when absent.
QString storedDeviceID();
QString storedDeviceID(Defaults& defaults);

// Name of the kit's own defaults suite.
QString kitDefaultsSuiteName();
