#pragma once

#include "WireGuardKeyPair.h"

#include <QString>

#include <optional>

// The new-tunnel form's record: every field as the user typed it.
struct TunnelDraft {
    QString name;
    QString address;
    QString dns;  // empty: none
    QString peerPublicKey;
    QString endpoint;
    QString allowedIPs = QStringLiteral("0.0.0.0/0, ::/0");
    WireGuardKeyPair keys = WireGuardKeyPair::generate();

    // Nothing when the draft may be saved, else the message of the first failed check.
    std::optional<QString> validationError() const;
    // The configuration file's text; read only after validationError() gave nothing.
    QString configText() const;
    // The name as it becomes the file name.
    QString trimmedName() const;

    // Standard Base64 of exactly 32 bytes, written the one way wg writes it.
    static bool isValidKey(const QString& text);
};
